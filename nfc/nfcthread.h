#ifndef NFCTHREAD_H
#define NFCTHREAD_H

#include <QDBusPendingReply>
#include <QList>
#include <QString>
#include <QThread>

#include <functional>

// Keeps the platform service connected from a background thread, and turns
// the service's NFC notifications into text to type (on the main thread).
class NFCThread : public QThread
{
    Q_OBJECT

public:
    NFCThread();
    // Stops and joins the thread: at most one tick, as nothing in the loop
    // waits for the service.
    ~NFCThread() override;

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
    struct PendingTag
    {
        QString uid;
        quint64 field;
        QDBusPendingReply<QString> autostart;
    };

    void releaseAnsweredTags();

    // Tags waiting for the emulation setting, in the order they were read;
    // main thread only.
    QList<PendingTag> pendingTags;
    FieldSource fieldSource;
};

#endif
