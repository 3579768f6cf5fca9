#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtMessageHandler>

// Collects the messages of the given logging categories while it exists
// (create it once QtTest runs, e.g. in initTestCase()),
// as "debug TEXT" / "warning TEXT", and passes every message on to the
// handler that was installed before (QtTest's).
class MessageLog
{
public:
    explicit MessageLog(const QStringList &categories);
    ~MessageLog();

    QStringList messages() const;
    // When each message of messages() was written, in ms since the log was
    // created: timing taken where the message is made, not where a test
    // happens to notice it.
    QList<qint64> times() const;
    // The time on the same clock, for events that write no message.
    qint64 now() const { return clock.elapsed(); }
    QStringList take();
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static MessageLog *current;

    QStringList categories;
    QStringList collected;
    QList<qint64> stamps;
    QElapsedTimer clock;
    mutable QMutex mutex;
    QtMessageHandler previous;
};

#endif // MESSAGELOG_H
