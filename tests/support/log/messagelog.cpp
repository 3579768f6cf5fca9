/*
 * Installs a process-wide Qt message handler that records the messages of selected categories as
 * "level text", each with a millisecond stamp, under a mutex. The messages are then passed on to
 * the handler that was installed before. Only the most recently constructed log is current; take()
 * and clear() empty both lists together.
 */
#include "messagelog.h"

#include <QMutexLocker>

MessageLog *MessageLog::current = nullptr;

MessageLog::MessageLog(const QStringList &categories)
    : categories(categories)
    , previous(nullptr)
{
    clock.start();
    current = this;
    // current is set before the handler is installed, so the first message routed here already
    // finds this log.
    previous = qInstallMessageHandler(&MessageLog::handle);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(previous);
    current = nullptr;
}

QStringList MessageLog::messages() const
{
    QMutexLocker locker(&mutex);
    return collected;
}

QList<qint64> MessageLog::times() const
{
    QMutexLocker locker(&mutex);
    return stamps;
}

QStringList MessageLog::take()
{
    QMutexLocker locker(&mutex);
    QStringList taken;
    // The stamps are cleared together with the messages, so index i of times() still matches index
    // i of messages().
    taken.swap(collected);
    stamps.clear();
    return taken;
}

void MessageLog::clear()
{
    take();
}

void MessageLog::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    MessageLog *log = current;
    if (log && context.category && log->categories.contains(QString::fromLatin1(context.category))) {
        // Critical, fatal and any other type are all labelled "critical".
        const char *level = type == QtDebugMsg ? "debug"
            : type == QtInfoMsg                ? "info"
            : type == QtWarningMsg             ? "warning"
                                               : "critical";
        QMutexLocker locker(&log->mutex);
        log->collected << QString::fromLatin1(level) + QLatin1Char(' ') + text;
        log->stamps << log->clock.elapsed();
    }
    // Every message is forwarded, including those from categories that are not collected.
    if (log && log->previous)
        log->previous(type, context, text);
}
