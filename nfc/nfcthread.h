#ifndef NFCTHREAD_H
#define NFCTHREAD_H

#include <QDBusPendingReply>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

// Keeps the platform service connected from a background thread, and turns
// the service's NFC notifications into text to type (on the main thread).
class NFCThread : public QThread
{
    Q_OBJECT

public:
    // Tags read while the emulation setting is being asked for wait for the
    // next question, which they share: one question is out at a time, however
    // many tags come (the bus daemon refuses a connection more than 128
    // unanswered calls, and a reply refused is a tag lost). A reader reports
    // a few tags a second and a question lasts at most the reply bound, so
    // this many waiting tags is far beyond a working reader; the cap keeps
    // a flood of notifications from growing the queue without end.
    static constexpr int MaxWaitingTags = 1024;

    NFCThread();
    // Stops and joins the thread.
    ~NFCThread() override;

    // Ends the thread's loop at once, whatever it waits for: it sleeps until
    // its next service check in one wait, which this cuts short. Any thread.
    void stop();

    // Tag identifiers log operators in on badge panels: logs show only
    // their length.
    static QString redacted(const QString &text);

    // Which text field a tag belongs to: asked the moment the tag is read,
    // since the emulation setting is answered later and the operator may
    // have moved on by then. 0 stands for no field.
    using FieldSource = std::function<quint64()>;
    void setFieldSource(FieldSource source) { fieldSource = std::move(source); }

    // True when the notification `json` reports a tag read (a "tag" object
    // with "event" 1 and a "uid"); *uid then holds the text to type.
    static bool tagRead(const QString &json, QString *uid);

signals:
    // A tag to type, with the field that was active when it was read.
    void nfcAvailable(QString nfc, quint64 field);

public slots:
    void nfcJSONNotification(QString json);

protected:
    void run() override;

private:
    struct Tag
    {
        QString uid;
        quint64 field;
    };

    void askForSetting();
    void settingAnswered(const QDBusPendingReply<QString> &autostart);

    // Main thread only, in the order the tags were read: the tags the
    // question that is out will decide, and those that wait for the next.
    QList<Tag> askedTags;
    QList<Tag> waitingTags;
    bool asking = false;
    // Tags dropped since the queue was last found full; reported when it
    // has room again.
    int overflowDrops = 0;
    FieldSource fieldSource;

    QMutex stopLock;
    QWaitCondition stopRequested;
    // Written and read under stopLock; atomic as well, because the thread
    // sanitizer does not see Qt's own mutex, which is not instrumented, as
    // ordering anything.
    std::atomic<bool> stopping{false};
    // Set as run() ends and read once wait() has returned: the thread
    // sanitizer does not see QThread::wait() order the thread's last reads
    // before whatever next uses this object's memory.
    std::atomic<bool> ran{false};
};

#endif
