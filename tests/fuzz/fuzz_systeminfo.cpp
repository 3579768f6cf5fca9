// The system information is a JSON text from the platform service. Its parse
// must take any text without crashing, and give a size only where the text
// has {"video": {"inches": ...}}.

#include "tovikeyboardsettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString info = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const int unknown = -1;
    const int inches = ToviKeyboardSettings::displayInchesFromInfo(info, unknown);

    const QJsonObject video = QJsonDocument::fromJson(info.toUtf8()).object()
                                  .value(QLatin1String("video")).toObject();
    if (!video.contains(QLatin1String("inches")) && inches != unknown)
        abort();
    return 0;
}
