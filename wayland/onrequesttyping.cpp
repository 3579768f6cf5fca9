#include "onrequesttyping.h"

#include "virtualkeyboarddevice.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

bool OnRequestTyping::keyEvent(VirtualKeyboardDevice *device, Qt::Key key, const QString &text)
{
    if (key == Qt::Key_Shift)
        return true;
    if (!device || !device->isReady()) {
        qCWarning(lcWayland) << "No virtual keyboard: a key typed with no field active is dropped";
        return false;
    }
    if (const uint32_t sym = VirtualKeyboardDevice::symFor(key))
        return device->tap(sym);
    // The space bar's text may be empty; it types a space all the same.
    const QString characters = key == Qt::Key_Space ? QStringLiteral(" ") : text;
    int sent = 0;
    const QVector<uint> codes = characters.toUcs4();
    for (const uint character : codes) {
        if (device->typeCharacter(char32_t(character)))
            ++sent;
    }
    // Counts only: the text may be a password.
    qCDebug(lcWayland) << "Typed" << sent << "of" << codes.size() << "characters as keys";
    return sent == codes.size();
}
