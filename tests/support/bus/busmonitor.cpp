/*
 * Runs dbus-monitor on the system bus, limited to method calls addressed to the bus daemon, and
 * parses its output into "SENDER MEMBER ARGUMENT" entries. readOutput turns each header line into
 * a new entry and appends the string argument that follows it. sync sends a NameHasOwner call
 * carrying a numbered marker and waits until that exact entry appears. start uses sync to learn
 * that the monitor is live, and callsFromUs runs it before filtering the entries by this
 * connection's unique name and member.
 */
#include "busmonitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDebug>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString barrierPrefix = QStringLiteral("tovi.test.monitor.");
// The match rule given to dbus-monitor: only calls whose destination is the daemon are printed, so
// calls to other services never reach the list.
const QString daemonRule = QStringLiteral("type='method_call',destination='org.freedesktop.DBus'");

} // namespace

BusMonitor::BusMonitor(QObject *parent)
    : QObject(parent)
{
    process.setProgram(QStringLiteral("dbus-monitor"));
    process.setArguments({QStringLiteral("--system"), daemonRule});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // readOutput runs from the event loop, so entries only grow while something spins it, such as
    // the qWaitFor loops below.
    connect(&process, &QProcess::readyReadStandardOutput, this, &BusMonitor::readOutput);
}

BusMonitor::~BusMonitor()
{
    // Killed rather than asked to stop; the wait keeps destruction to at most three seconds.
    process.kill();
    process.waitForFinished(3000);
}

bool BusMonitor::start()
{
    process.start();
    if (!process.waitForStarted(5000)) {
        qWarning() << "cannot run dbus-monitor:" << process.errorString();
        return false;
    }
    // The monitor is in place once it reports our own calls.
    return QTest::qWaitFor([this] { return sync(100); }, 10000);
}

QStringList BusMonitor::callsFromUs(const QString &member)
{
    QStringList found;
    // A failed sync returns a one-entry list holding the problem, so a comparison against the
    // expected list fails with the reason visible.
    if (!sync())
        return {QStringLiteral("dbus-monitor did not report our calls")};
    // The prefix ends in a space so that a member is not matched by a longer name that starts with
    // it. For example, ":1.5 GetNameOwner " matches the entry ":1.5 GetNameOwner com.tovi.KUVA"
    // and yields "com.tovi.KUVA".
    const QString prefix = QDBusConnection::systemBus().baseService() + QLatin1Char(' ') + member + QLatin1Char(' ');
    for (const QString &call : qAsConst(calls)) {
        // Marker calls from sync carry the barrier prefix and are skipped, so repeated syncs never
        // show up in results.
        if (call.startsWith(prefix) && !call.contains(barrierPrefix))
            found << call.mid(prefix.size());
    }
    return found;
}

bool BusMonitor::sync(int timeoutMs)
{
    // The counter is incremented first, so each marker is new and an entry left by an earlier,
    // timed-out sync cannot satisfy this one.
    const QString marker = barrierPrefix + QString::number(++barriers);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("NameHasOwner"));
    call << marker;
    // The reply is ignored; only the monitor's report of the call matters, and NameHasOwner is
    // addressed to the daemon, so it passes the match rule.
    QDBusConnection::systemBus().asyncCall(call);
    const QString seen = QDBusConnection::systemBus().baseService() + QStringLiteral(" NameHasOwner ") + marker;
    // qWaitFor spins the event loop, letting readOutput append entries while it waits; the result
    // is false after timeoutMs.
    return QTest::qWaitFor([this, &seen] { return calls.contains(seen); }, timeoutMs);
}

void BusMonitor::readOutput()
{
    // A call is a header line ("method call ... sender=:1.2 -> ...
    // member=GetNameOwner") followed by its arguments, one a line.
    static const QRegularExpression header(QStringLiteral("^method call .* sender=(\\S+) .* member=(\\S+)$"));
    static const QRegularExpression argument(QStringLiteral("^\\s+string \"(.*)\"$"));
    // Output can arrive split mid-line; bytes after the last newline stay in pending until the
    // next read.
    pending += process.readAllStandardOutput();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(end));
        pending.remove(0, end + 1);
        const QRegularExpressionMatch call = header.match(line);
        if (call.hasMatch()) {
            // A non-empty lastHeader means the newest entry still awaits its argument.
            lastHeader = call.captured(1) + QLatin1Char(' ') + call.captured(2);
            calls << lastHeader + QLatin1Char(' ');
            continue;
        }
        const QRegularExpressionMatch value = argument.match(line);
        if (value.hasMatch() && !lastHeader.isEmpty()) {
            // One string argument is appended per call: clearing lastHeader makes further argument
            // lines skip until the next header. A call with no string argument keeps its entry
            // ending in a space.
            calls.last() += value.captured(1);
            lastHeader.clear();
        }
    }
}
