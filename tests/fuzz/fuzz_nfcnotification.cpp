// NFC notifications come from the platform service as any text. The handler
// must neither crash nor type anything while emulation is off (without a bus
// the client reads it as off), and the parse it uses must agree with the
// notification's shape: a tag read only for a "tag" object with "event" 1
// and a "uid".

#include "nfcthread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

NFCThread *handler = nullptr;
bool emitted = false;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // One line per notification would make the run write, not fuzz.
    QLoggingCategory::setFilterRules(QStringLiteral("tovi.*.debug=false"));
    handler = new NFCThread();
    QObject::connect(handler, &NFCThread::nfcAvailable, [] { emitted = true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString json = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    QString uid;
    if (NFCThread::tagRead(json, &uid)) {
        const QJsonObject tag = QJsonDocument::fromJson(json.toUtf8()).object()
                                    .value(QLatin1String("tag")).toObject();
        if (tag.value(QLatin1String("event")).toInt(0) != 1 || !tag.contains(QLatin1String("uid")))
            abort();
        if (uid != tag.value(QLatin1String("uid")).toString())
            abort();
    } else if (!uid.isEmpty()) {
        abort();
    }

    emitted = false;
    handler->nfcJSONNotification(json);
    if (emitted)
        abort();
    return 0;
}
