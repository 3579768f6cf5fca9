#include "nfcthread.h"

#include "kuvadbusclient.h"
#include "kuvatimings.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcNfc, "tovi.keyboard.wayland.nfc")

NFCThread::NFCThread()
    : QThread(nullptr)
{
}

NFCThread::~NFCThread()
{
    stop();
    wait();
    // Pairs with the end of run(), for the thread sanitizer (see ran).
    ran.load(std::memory_order_acquire);
}

void NFCThread::stop()
{
    requestInterruption();
    QMutexLocker locker(&stopLock);
    stopping = true;
    stopRequested.wakeAll();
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

    // The service is tested about every check interval, the first time one
    // tick early. The thread sleeps until then in one wait, which stop()
    // ends: an idle keyboard wakes for nothing else, and a quit never waits
    // for a tick.
    const KUVATimings timings = KUVATimings::current();
    const qint64 checkMs = qint64(timings.nfcTickMs) * timings.nfcTicksPerCheck;
    qint64 nextWaitMs = qMax<qint64>(checkMs - timings.nfcTickMs, timings.nfcTickMs);
    QMutexLocker locker(&stopLock);
    while (!stopping) {
        QDeadlineTimer deadline(nextWaitMs);
        // A wake-up without a stop (a spurious one) waits on for the rest.
        while (!stopping && !deadline.hasExpired())
            stopRequested.wait(&stopLock, deadline);
        if (stopping)
            break;
        // init() may take the client's lock; stop() must not wait for it.
        locker.unlock();
        KUVADBusClient::instance()->init();
        locker.relock();
        nextWaitMs = checkMs;
    }
    ran.store(true, std::memory_order_release);
}

void NFCThread::nfcJSONNotification(QString json)
{
    qCDebug(lcNfc) << "nfc string notification " << redacted(json);
    if (json.isEmpty())
        return;

    QString uid;
    if (!tagRead(json, &uid))
        return;

    // The setting can change while we run, so each tag is decided by a
    // question asked after it was read. Tags are typed in the order they
    // were read.
    const quint64 field = fieldSource ? fieldSource() : 0;
    if (waitingTags.size() >= MaxWaitingTags) {
        // One warning now and one with the count when the queue moves: a
        // flood must not flood the journal too.
        if (overflowDrops++ == 0)
            qCWarning(lcNfc) << "NFC tag dropped:" << MaxWaitingTags << "tags already wait for the emulation setting";
        return;
    }
    waitingTags.append({uid, field});
    if (!asking)
        askForSetting();
}

void NFCThread::askForSetting()
{
    askedTags.swap(waitingTags);
    waitingTags.clear();
    if (overflowDrops > 0) {
        qCWarning(lcNfc) << "NFC tags dropped in all while" << MaxWaitingTags << "tags waited:" << overflowDrops;
        overflowDrops = 0;
    }
    asking = true;
    const QDBusPendingReply<QString> autostart = KUVADBusClient::instance()->nfcAutostart();
    KUVADBusClient::whenFinished(autostart, this, [this, autostart] { settingAnswered(autostart); });
}

void NFCThread::settingAnswered(const QDBusPendingReply<QString> &autostart)
{
    asking = false;
    const QList<Tag> decided = std::exchange(askedTags, {});
    if (KUVADBusClient::autostartEnabled(autostart)) {
        for (const Tag &tag : decided)
            emit nfcAvailable(tag.uid, tag.field);
    } else if (KUVADBusClient::answered(autostart)) {
        qCDebug(lcNfc) << "NFC keyboard emulation is off:" << decided.size() << "tag(s) not typed";
    } else {
        // Not typed: a tag is typed only when the service says so.
        int characters = 0;
        for (const Tag &tag : decided)
            characters += tag.uid.size();
        qCWarning(lcNfc) << "NFC tags dropped, the emulation setting could not be read:" << decided.size()
                         << "tag(s) of" << characters << "characters in all;" << autostart.error().name();
    }
    // The tags read meanwhile share the next question.
    if (!waitingTags.isEmpty() && !asking)
        askForSetting();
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
