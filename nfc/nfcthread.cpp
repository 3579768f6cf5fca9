#include "nfcthread.h"

#include "kuvadbusclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNfc, "tovi.keyboard.wayland.nfc")

namespace {
constexpr unsigned long TickMs = 200;
constexpr int TicksPerInit = 50;
} // namespace

NFCThread::NFCThread()
    : QThread(nullptr)
{
}

NFCThread::~NFCThread()
{
    requestInterruption();
    wait();
}

QString NFCThread::redacted(const QString &text)
{
    return QStringLiteral("<%1 characters>").arg(text.size());
}

void NFCThread::run()
{
    qCDebug(lcNfc) << " nfc thread Started";
    connect(KUVADBusClient::instance(), SIGNAL(nfcNewNotification(QString)),
            this, SLOT(nfcJSONNotification(QString)));

    int ticks = 1;
    // Runs until the owner asks it to stop at shutdown. init() only starts a
    // service test on the main thread, so stopping waits one tick at most.
    while (!isInterruptionRequested()) {
        QThread::msleep(TickMs);
        if (++ticks == TicksPerInit) {
            KUVADBusClient::instance()->init();
            ticks = 0;
        }
    }
}

void NFCThread::nfcJSONNotification(QString json)
{
    qCDebug(lcNfc) << "nfc string notification " << redacted(json);
    if (json.isEmpty())
        return;

    QString uid;
    if (!tagRead(json, &uid))
        return;

    // Asked anew for every tag: the setting can change while we run. The
    // answer comes later; tags are typed in the order they were read.
    const quint64 field = fieldSource ? fieldSource() : 0;
    pendingTags.append({uid, field, KUVADBusClient::instance()->nfcAutostart()});
    KUVADBusClient::whenFinished(pendingTags.last().autostart, this, [this] { releaseAnsweredTags(); });
}

void NFCThread::releaseAnsweredTags()
{
    while (!pendingTags.isEmpty() && pendingTags.first().autostart.isFinished()) {
        const PendingTag tag = pendingTags.takeFirst();
        if (KUVADBusClient::autostartEnabled(tag.autostart))
            emit nfcAvailable(tag.uid, tag.field);
    }
}

bool NFCThread::tagRead(const QString &json, QString *uid)
{
    const QJsonObject top = QJsonDocument::fromJson(json.toUtf8()).object();
    const auto tagIt = top.constFind(QLatin1String("tag"));
    if (tagIt == top.constEnd())
        return false;
    const QJsonObject tag = tagIt.value().toObject();

    const auto eventIt = tag.constFind(QLatin1String("event"));
    if (eventIt == tag.constEnd() || eventIt.value().toInt(0) != 1)
        return false;

    const auto uidIt = tag.constFind(QLatin1String("uid"));
    if (uidIt == tag.constEnd())
        return false;

    *uid = uidIt.value().toString();
    return true;
}
