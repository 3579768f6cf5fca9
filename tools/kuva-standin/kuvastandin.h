#ifndef KUVASTANDIN_H
#define KUVASTANDIN_H

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

class KuvaObject;
class QDBusContext;
class QSocketNotifier;

// Plays the platform service com.tovi.KUVA on the system bus for tests and
// the demo: keeps the system parameters in memory, logs every call on
// stdout, and takes one command per line on stdin to change its values,
// emit notifications or misbehave on purpose (see README.md).
class KuvaStandIn : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Normal, Hang, Error, WrongType };

    explicit KuvaStandIn(QObject *parent = nullptr);
    ~KuvaStandIn() override;

    bool seedFromFile(const QString &path, QString *problem);
    void setParameter(const QString &key, const QString &value);
    void setSystemInfo(const QString &text);

    // Exports the objects, takes the name and prints "ready".
    bool start();
    void listenOnStdin();

    // Called first by every method of the exported objects: logs the call
    // and answers it here unless the method is to behave normally. Returns
    // true when the caller should produce the normal reply.
    bool admit(const QDBusContext &context, const QVariantList &wrongReply);
    // Called with the normal reply of an admitted call: while a delay is
    // set, the reply is held back and sent that many milliseconds later.
    void answerLater(const QDBusContext &context, const QVariantList &reply);

    QString parameter(const QString &key) const;
    void setVolatileParameter(const QString &key, const QString &value);
    QString volatileParameter(const QString &key) const;
    QString systemInfo() const;
    QString lastNotification() const;
    int status(const QString &method) const;

private slots:
    void readStdin();

private:
    void runCommand(const QString &line);
    bool setMode(const QString &method, const QString &modeName);
    bool acquireName();
    void holdReply(const QString &method);
    // Sends a reply that `delay` held back, unless `release` already did.
    void sendDelayed(quint64 id);
    void say(const QString &line);

    QDBusConnection bus;
    KuvaObject *mainObject;
    KuvaObject *nfcReaderObject;
    KuvaObject *systemInfoObject;
    QSet<QString> methodNames;

    QHash<QString, QString> parameters;
    QHash<QString, QString> volatileParameters;
    QString info;
    QString notification;
    QHash<QString, int> statuses;

    QHash<QString, Mode> modes;
    Mode defaultMode;
    int startFailuresLeft; // -1: every call
    int replyDelayMs;
    QList<QDBusMessage> heldCalls;
    // Replies that `delay` holds back, by the order they came in, until their
    // time or a `release`.
    struct DelayedReply {
        QDBusConnection connection;
        QDBusMessage message;
        QString method;
    };
    QMap<quint64, DelayedReply> delayedReplies;
    quint64 nextDelayedId = 0;
    // Replies held back per method, now and at most at once since the last
    // "held" command.
    QHash<QString, int> heldNow;
    QHash<QString, int> heldMost;

    QSocketNotifier *stdinNotifier;
    QByteArray stdinBuffer;
};

#endif // KUVASTANDIN_H
