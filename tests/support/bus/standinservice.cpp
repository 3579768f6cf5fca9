#include "standinservice.h"

#include "kuvadbusclient.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const QString serviceName = QStringLiteral("com.tovi.KUVA");
const QString barrierPrefix = QStringLiteral("tovi.test.barrier.");
// Budgets for startup and name changes, and for the answer to each command.
const int startTimeoutMs = 10000;
const int commandTimeoutMs = 5000;

} // namespace

StandInService::StandInService(QObject *parent)
    : QObject(parent)
    , barriers(0)
{
    process.setProgram(program());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&process, &QProcess::readyReadStandardOutput, this, &StandInService::readOutput);
}

StandInService::~StandInService()
{
    stop();
}

QString StandInService::program()
{
    return QStringLiteral(TOVI_KUVA_STANDIN);
}

bool StandInService::isRunning() const
{
    return process.state() != QProcess::NotRunning;
}

bool StandInService::start(const QMap<QString, QString> &parameters, const QString &systemInfo)
{
    // A restart discards the previous run's unread output and logged calls so the new run starts
    // empty.
    stop();
    pending.clear();
    lines.clear();
    calls.clear();

    QStringList arguments;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        arguments << QStringLiteral("--set") << it.key() + QLatin1Char('=') + it.value();
    // Only a null systemInfo omits --info; an empty but non-null string is still passed.
    if (!systemInfo.isNull())
        arguments << QStringLiteral("--info") << systemInfo;
    process.setArguments(arguments);

    // The process is started inside waitForOwner, so the watcher exists before the name can be
    // registered and start returns only after the bus reports it.
    const bool owned = waitForOwner(true, [this] {
        process.start();
        if (!process.waitForStarted(startTimeoutMs)) {
            report(QStringLiteral("does not start: ") + process.errorString());
            return false;
        }
        return true;
    });
    // takeLine removes the "ready" line from lines, so it cannot satisfy a later wait.
    if (!owned || !waitForLine(QStringLiteral("ready"), startTimeoutMs)) {
        report(QStringLiteral("did not come up on the bus"));
        stop();
        return false;
    }
    return true;
}

void StandInService::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Wait for the bus to see the name go, or the next test could still
    // find the old owner.
    waitForOwner(false, [this] {
        process.write("quit\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(3000)) {
            report(QStringLiteral("did not quit; killed"));
            process.kill();
            process.waitForFinished(3000);
        }
        // Returning true even after a kill makes waitForOwner still wait for the name to be
        // released.
        return true;
    });
    // Drains output still buffered at exit so report and takeCalls see the last lines.
    readOutput();
}

bool StandInService::command(const QString &line)
{
    if (!isRunning()) {
        report(QStringLiteral("not running for command: ") + line);
        return false;
    }
    // The verb is the text before the first space; for example "set a b" expects the answer "ok
    // set".
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    auto send = [this, line, verb] {
        process.write(line.toUtf8() + '\n');
        QString answer;
        const bool answered = takeLine(
            [&answer, verb](const QString &candidate) {
                // Any line starting with "error " ends the wait; other lines stay in lines for
                // later waits.
                if (candidate == QStringLiteral("ok ") + verb || candidate.startsWith(QLatin1String("error "))) {
                    answer = candidate;
                    return true;
                }
                return false;
            },
            commandTimeoutMs);
        if (!answered || answer.startsWith(QLatin1String("error "))) {
            report(QStringLiteral("command \"%1\" failed: %2").arg(line, answered ? answer : QStringLiteral("no answer")));
            return false;
        }
        return true;
    };

    if (verb == QLatin1String("drop"))
        return waitForOwner(false, send);
    if (verb == QLatin1String("return"))
        return waitForOwner(true, send) && waitForLine(QStringLiteral("ready"));
    return send();
}

bool StandInService::commands(const QStringList &lines)
{
    if (!isRunning()) {
        report(QStringLiteral("not running for a burst of commands"));
        return false;
    }
    QByteArray burst;
    for (const QString &line : lines)
        burst += line.toUtf8() + '\n';
    // All lines are written at once, then the answers are taken in the order of the lines, one per
    // line.
    process.write(burst);
    for (const QString &line : lines) {
        const QString ok = QStringLiteral("ok ") + line.section(QLatin1Char(' '), 0, 0);
        bool refused = false;
        const bool answered = takeLine(
            [&ok, &refused](const QString &candidate) {
                // refused is rewritten for each candidate, but takeLine stops at the first
                // accepted one, so its final value describes the line that was taken.
                refused = candidate.startsWith(QLatin1String("error "));
                return candidate == ok || refused;
            },
            commandTimeoutMs);
        if (!answered || refused) {
            report(QStringLiteral("command \"%1\" of a burst failed").arg(line));
            return false;
        }
    }
    return true;
}

bool StandInService::held(const QString &method, int *now, int *most)
{
    if (!command(QStringLiteral("held ") + method))
        return false;
    // The method is escaped so that characters with a meaning in regular expressions match
    // literally; the answer reads "held METHOD NOW MOST".
    const QRegularExpression answer(QStringLiteral("^held %1 (\\d+) (\\d+)$").arg(QRegularExpression::escape(method)));
    QString line;
    const bool found = takeLine(
        [&answer, &line](const QString &candidate) {
            if (!answer.match(candidate).hasMatch())
                return false;
            line = candidate;
            return true;
        },
        commandTimeoutMs);
    if (!found) {
        report(QStringLiteral("no answer to \"held %1\"").arg(method));
        return false;
    }
    // The line already matched inside the predicate; it is matched again here to capture the two
    // numbers.
    const QRegularExpressionMatch numbers = answer.match(line);
    *now = numbers.captured(1).toInt();
    *most = numbers.captured(2).toInt();
    return true;
}

bool StandInService::connectClient(int timeoutMs)
{
    KUVADBusClient *client = KUVADBusClient::instance();
    // If init succeeds at once, no wait is needed; otherwise a timeout still counts as success
    // when the client reports being connected.
    if (client->init())
        return true;
    QSignalSpy connected(client, &KUVADBusClient::connected);
    if (!connected.wait(timeoutMs) && !client->isConnected()) {
        report(QStringLiteral("the client did not pass its service test"));
        return false;
    }
    return true;
}

bool StandInService::waitForLine(const QString &prefix, int timeoutMs)
{
    const bool found = takeLine([&prefix](const QString &line) { return line.startsWith(prefix); }, timeoutMs);
    if (!found)
        report(QStringLiteral("no line starting with \"%1\"").arg(prefix));
    return found;
}

bool StandInService::waitForLine(const QRegularExpression &pattern, int timeoutMs)
{
    const bool found = takeLine([&pattern](const QString &line) { return pattern.match(line).hasMatch(); }, timeoutMs);
    if (!found)
        report(QStringLiteral("no line matching \"%1\"").arg(pattern.pattern()));
    return found;
}

QStringList StandInService::takeCalls(const QString &method)
{
    // syncCalls comes first so calls holds every call made before this point; if it fails,
    // whatever was already logged is still returned.
    syncCalls();
    QStringList taken;
    for (auto it = calls.begin(); it != calls.end();) {
        // An empty method takes every call, as "METHOD ARG" or just "METHOD" when the argument is
        // empty; otherwise it takes only the arguments of matching calls. Each taken call is
        // erased, so it is handed out once.
        if (method.isEmpty()) {
            taken << (it->second.isEmpty() ? it->first : it->first + QLatin1Char(' ') + it->second);
            it = calls.erase(it);
        } else if (it->first == method) {
            taken << it->second;
            it = calls.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Bus messages from one connection arrive in order, and the stand-in logs a
// call before answering it. So once it has logged a marker call sent now on
// this process's system bus connection, it has logged every call the code
// under test made on that connection before.
bool StandInService::syncCalls()
{
    if (!isRunning())
        return false;
    // The counter makes each marker new, so a line from an earlier sync cannot satisfy this one.
    const QString marker = barrierPrefix + QString::number(++barriers);
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), QStringLiteral("com.tovi.KUVA"),
                                                       QStringLiteral("getVolatileParameter"));
    call << marker;
    // The answer does not matter (the method may be set to hang); the log
    // line does.
    QDBusConnection::systemBus().asyncCall(call);
    const QString markerLine = QStringLiteral("call getVolatileParameter ") + marker;
    if (!waitForLine(markerLine))
        return false;
    // waitForLine has removed the marker line from lines, and this drops the matching pair from
    // calls, so markers never reach takeCalls.
    calls.removeAll(qMakePair(QStringLiteral("getVolatileParameter"), marker));
    return true;
}

bool StandInService::takeLine(const std::function<bool(const QString &)> &matches, int timeoutMs)
{
    auto take = [this, &matches] {
        for (int i = 0; i < lines.size(); ++i) {
            if (matches(lines.at(i))) {
                lines.removeAt(i);
                return true;
            }
        }
        return false;
    };
    // Lines that have already been read are checked before any waiting starts.
    if (take())
        return true;

    // Woken by the stand-in's output rather than by polling: a test sends
    // many commands, and each waits for its answer.
    bool found = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        readOutput();
        if (take()) {
            found = true;
            loop.quit();
        }
    });
    // If the process exits, the wait ends early; the final take still sees lines read in the last
    // chunk.
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    return found || take();
}

bool StandInService::waitForOwner(bool owned, const std::function<bool()> &action)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // If the name is already in the wanted state, the action's result is returned without waiting.
    if (bus.interface()->isServiceRegistered(serviceName).value() == owned)
        return action();

    // The watcher's signal also means Qt's cache of name owners, which
    // proxies consult, has caught up.
    QDBusServiceWatcher watcher(serviceName, bus,
                                owned ? QDBusServiceWatcher::WatchForRegistration
                                      : QDBusServiceWatcher::WatchForUnregistration);
    // The spy exists before the action runs, so a signal that arrives during the action is
    // recorded and the wait below is skipped.
    QSignalSpy seen(&watcher, owned ? &QDBusServiceWatcher::serviceRegistered
                                    : &QDBusServiceWatcher::serviceUnregistered);
    if (!action())
        return false;
    if (seen.isEmpty() && !seen.wait(startTimeoutMs)) {
        report(owned ? QStringLiteral("name not owned") : QStringLiteral("name not released"));
        return false;
    }
    return true;
}

void StandInService::readOutput()
{
    pending += process.readAllStandardOutput();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(end));
        pending.remove(0, end + 1);
        lines << line;
        if (line.startsWith(QLatin1String("call "))) {
            const QString call = line.mid(5);
            // The text is split at the first space: "call setParameter a b" gives ("setParameter",
            // "a b"), and "call ping" gives ("ping", an empty argument).
            const int blank = call.indexOf(QLatin1Char(' '));
            calls << qMakePair(blank < 0 ? call : call.left(blank), blank < 0 ? QString() : call.mid(blank + 1));
        }
    }
}

void StandInService::report(const QString &problem)
{
    // Only the last 20 kept lines are shown, or fewer when fewer exist.
    const QStringList recent = lines.mid(qMax(0, lines.size() - 20));
    qWarning().noquote() << "stand-in" << program() << ":" << problem
                         << "\n  state:" << process.state() << "exit code:" << process.exitCode()
                         << "\n  unread stdout lines:\n    " << recent.join(QStringLiteral("\n    "))
                         << "\n  stderr:\n" << QString::fromLocal8Bit(process.readAllStandardError());
}
