/*
 * Runs the keyboard binary as a client of a TestCompositor and types on it: the compositor taps
 * key centres taken from a KeyMap, and the keyboard's input-method traffic comes back as
 * compositor events. The child's stderr is split into lines by readLog. waitForLog searches those
 * lines from a cursor that only moves forward, so each matched line is consumed once. The
 * compositor must already be connected before start(), since the child's environment comes from
 * clientEnvironment().
 */
#include "keyboardprocess.h"

#include "testcompositor.h"

#include <QFile>
#include <QTest>

namespace {

// Bounds the process start, the input-method binding and the startup log line each on its own, so
// start() can take up to three times this long.
const int startTimeoutMs = 20000;

} // namespace

KeyboardProcess::KeyboardProcess(TestCompositor *compositor, QObject *parent)
    : QObject(parent)
    , compositor(compositor)
    , keys(KeyMap::load())
{
    // A map that fails to load only produces a warning; the object is still built.
    if (!keys.isValid())
        qWarning().noquote() << "no key map:" << keys.errorString();
    process.setProgram(QStringLiteral(TOVI_KEYBOARD_PATH));
    // The child's stdout goes straight to this process's stdout, while its stderr stays captured
    // for the log.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    connect(&process, &QProcess::readyReadStandardError, this, &KeyboardProcess::readLog);
}

KeyboardProcess::~KeyboardProcess()
{
    stop();
}

bool KeyboardProcess::start()
{
    QProcessEnvironment env = compositor->clientEnvironment();
    // Debug output is what the tests read; it must not depend on the caller.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=true"));
    // An empty hook removes any inherited TOVI_TEST_HOOK_TIMINGS, so the keyboard runs with the
    // timings it ships with.
    if (timingsHook.isEmpty())
        env.remove(QStringLiteral("TOVI_TEST_HOOK_TIMINGS"));
    else
        env.insert(QStringLiteral("TOVI_TEST_HOOK_TIMINGS"), timingsHook);
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(startTimeoutMs)) {
        qWarning() << "cannot start" << process.program() << process.errorString();
        return false;
    }
    // The im_bound event is consumed here, so later waits on it do not see this one.
    if (!compositor->waitForEvent(QStringLiteral("im_bound"), nullptr, startTimeoutMs)) {
        qWarning() << "the keyboard did not bind the input method";
        printLog();
        return false;
    }
    // The panel is built before the link binds: it is ready for taps.
    return waitForLog(QRegularExpression(QStringLiteral("tovi.keyboard.keyboard: Started")), startTimeoutMs);
}

// Does nothing when the process is not running. Otherwise it sends SIGTERM, allows 10 s, then
// kills it, and a last readLog collects the stderr written before the exit.
void KeyboardProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    readLog();
}

int KeyboardProcess::terminate(int timeoutMs)
{
    // SIGTERM is sent even when the process is not running, in which case waitForExit reports the
    // earlier exit.
    process.terminate();
    return waitForExit(timeoutMs);
}

int KeyboardProcess::waitForExit(int timeoutMs)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
        return -1;
    readLog();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool KeyboardProcess::isRunning() const
{
    return process.state() == QProcess::Running;
}

qint64 KeyboardProcess::pid() const
{
    return process.processId();
}

qint64 KeyboardProcess::statusKiB(const char *field) const
{
    // Reads /proc/PID/status and returns the first number after the field's label; "VmRSS:   12345
    // kB" gives 12345. The result is -1 when the file cannot be opened or the field is absent.
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const int length = int(qstrlen(field));
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(length).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool KeyboardProcess::show()
{
    if (!compositor->command(QStringLiteral("activate")))
        return false;
    // The map event's arguments are read into args but not used.
    QStringList args;
    // The keys answer touches once the mapped window has been drawn.
    return compositor->waitForEvent(QStringLiteral("map"), &args, 30000)
           && compositor->command(QStringLiteral("sync"));
}

bool KeyboardProcess::hide()
{
    if (!compositor->command(QStringLiteral("deactivate")))
        return false;
    return compositor->waitForEvent(QStringLiteral("unmap"), nullptr, 30000);
}

QPointF KeyboardProcess::keyPosition(QChar key) const
{
    // \b, \n and space map to the named keys backspace, enter and space; any other character is
    // looked up by its own text.
    if (key == QChar(0x8))
        return keys.centre(QStringLiteral("backspace"));
    if (key == QLatin1Char('\n'))
        return keys.centre(QStringLiteral("enter"));
    if (key == QLatin1Char(' '))
        return keys.centre(QStringLiteral("space"));
    return keys.centre(QString(key));
}

bool KeyboardProcess::tap(const QPointF &at)
{
    const QString line = QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y());
    QString error;
    if (compositor->command(line, &error))
        return true;
    qWarning().noquote() << line << "failed:" << error << "windows:" << compositor->windows();
    return false;
}

bool KeyboardProcess::type(QChar key, QString *committed, int timeoutMs)
{
    return typeAt(keyPosition(key), committed, timeoutMs, key == QChar(0x8));
}

bool KeyboardProcess::typeAt(const QPointF &at, QString *committed, int timeoutMs, bool deletes)
{
    // A negative x fails at once, before any tap. The committed text is the second argument of
    // commit_string, or empty if the event has fewer arguments.
    if (at.x() < 0 || !tap(at))
        return false;
    QStringList args;
    if (deletes) {
        // Backspace: a deletion and the empty commit that applies it.
        if (!compositor->waitForEvent(QStringLiteral("delete_surrounding_text"), &args, timeoutMs))
            return false;
    }
    if (!compositor->waitForEvent(QStringLiteral("commit_string"), &args, timeoutMs))
        return false;
    if (committed)
        *committed = args.value(1);
    return true;
}

bool KeyboardProcess::waitForLog(const QRegularExpression &pattern, int timeoutMs)
{
    // Scans only the lines after the last match and, on a match, moves the cursor past it, so the
    // earlier lines are skipped by every later wait too.
    auto find = [this, &pattern] {
        for (int i = consumed; i < lines.size(); ++i) {
            if (pattern.match(lines.at(i)).hasMatch()) {
                consumed = i + 1;
                return true;
            }
        }
        return false;
    };
    // find() runs once more after qWaitFor gives up, so a line read during its last round of event
    // processing still counts.
    if (QTest::qWaitFor(find, timeoutMs) || find())
        return true;
    qWarning() << "no log line matching" << pattern.pattern();
    return false;
}

void KeyboardProcess::printLog() const
{
    qWarning().noquote() << "tovi_keyboard log:\n" + lines.join(QLatin1Char('\n'));
}

void KeyboardProcess::readLog()
{
    // A trailing partial line stays in pending until its newline arrives and is not added to lines
    // before then.
    pending += process.readAllStandardError();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        lines << QString::fromUtf8(pending.left(end));
        pending.remove(0, end + 1);
    }
}
