/*
 * Runs the keyboard program as a child process under the test compositor and drives it through
 * compositor commands. start() launches it with debug logging on and waits for the input-method
 * bind and its "Started" log line, so it must come before show(), tap() or type(). Showing and
 * hiding go through activate and deactivate commands and the resulting map and unmap events. Taps
 * use a fixed table of key centres. Standard error is gathered into lines, which waitForLog()
 * matches in order, each match consuming everything up to it.
 */
#include "keyboardprocess.h"

#include "testcompositor.h"

#include <QFile>
#include <QHash>
#include <QTest>

namespace {

// Used separately for the process start, the im_bound event and the log line, so start() can wait
// up to three times this long.
const int startTimeoutMs = 20000;

// Key centres in the 800x480 output with the keyboard window at 0,0: the
// default style's English layout, four rows at the bottom of the screen.
QHash<QChar, QPointF> keyTable()
{
    // Key centres are firstX plus index times pitch: 'p', index 9 of the top row, is at 69 + 9 ×
    // 65.6 = 659.4, y 260; 'm', index 6 of the bottom row, is at 133 + 6 × 65.6 = 526.6, y 370.
    QHash<QChar, QPointF> keys;
    const QString rows[] = {QStringLiteral("qwertyuiop"), QStringLiteral("asdfghjkl"),
                            QStringLiteral("zxcvbnm")};
    const qreal firstX[] = {69, 93, 133};
    const qreal rowY[] = {260, 315, 370};
    const qreal pitch = 65.6;
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < rows[row].size(); ++i)
            keys.insert(rows[row].at(i), QPointF(firstX[row] + i * pitch, rowY[row]));
    }
    keys.insert(QLatin1Char(' '), QPointF(365, 424));
    // type() recognises Backspace by this code point and waits for its deletion event.
    keys.insert(QChar(0x8), QPointF(731, 260)); // Backspace
    keys.insert(QLatin1Char('\n'), QPointF(709, 315)); // Return
    return keys;
}

} // namespace

KeyboardProcess::KeyboardProcess(TestCompositor *compositor, QObject *parent)
    : QObject(parent)
    , compositor(compositor)
{
    process.setProgram(QStringLiteral(TOVI_KEYBOARD_PATH));
    // Standard output passes through to the test's own output; standard error stays readable and
    // feeds readLog().
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    connect(&process, &QProcess::readyReadStandardError, this, &KeyboardProcess::readLog);
}

KeyboardProcess::~KeyboardProcess()
{
    stop();
}

bool KeyboardProcess::start()
{
    // The compositor's client environment is what lets the keyboard connect to it.
    QProcessEnvironment env = compositor->clientEnvironment();
    // Debug output is what the tests read; it must not depend on the caller.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=true"));
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(startTimeoutMs)) {
        qWarning() << "cannot start" << process.program() << process.errorString();
        return false;
    }
    if (!compositor->waitForEvent(QStringLiteral("im_bound"), nullptr, startTimeoutMs)) {
        qWarning() << "the keyboard did not bind the input method";
        printLog();
        return false;
    }
    // The panel is built before the link binds: it is ready for taps.
    return waitForLog(QRegularExpression(QStringLiteral("tovi.keyboard.keyboard: Started")), startTimeoutMs);
}

void KeyboardProcess::stop()
{
    // Asks the process to end, kills it after 10 s, then reads the last log lines so printLog()
    // still shows them.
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
    process.terminate();
    return waitForExit(timeoutMs);
}

int KeyboardProcess::waitForExit(int timeoutMs)
{
    // Returns -1 on timeout or a crash; otherwise the exit code.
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

qint64 KeyboardProcess::residentKiB() const
{
    // Parses a line such as "VmRSS:   12345 kB" into 12345; returns -1 when the status file cannot
    // be opened or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool KeyboardProcess::show()
{
    if (!compositor->command(QStringLiteral("activate")))
        return false;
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

QPointF KeyboardProcess::keyPosition(QChar key)
{
    // Built on the first call and kept for the life of the process.
    static const QHash<QChar, QPointF> keys = keyTable();
    // Unknown keys give a negative position, which type() rejects before tapping.
    return keys.value(key, QPointF(-1, -1));
}

bool KeyboardProcess::tap(const QPointF &at)
{
    const QString line = QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y());
    QString error;
    if (compositor->command(line, &error))
        return true;
    // The window list shows whether the keyboard was mapped when the tap failed.
    qWarning().noquote() << line << "failed:" << error << "windows:" << compositor->windows();
    return false;
}

bool KeyboardProcess::type(QChar key, QString *committed, int timeoutMs)
{
    const QPointF at = keyPosition(key);
    if (at.x() < 0 || !tap(at))
        return false;
    QStringList args;
    if (key == QChar(0x8)) {
        // Backspace: a deletion and the empty commit that applies it.
        if (!compositor->waitForEvent(QStringLiteral("delete_surrounding_text"), &args, timeoutMs))
            return false;
    }
    if (!compositor->waitForEvent(QStringLiteral("commit_string"), &args, timeoutMs))
        return false;
    // The committed text is the second argument of the commit_string event; callers may pass null.
    if (committed)
        *committed = args.value(1);
    return true;
}

bool KeyboardProcess::waitForLog(const QRegularExpression &pattern, int timeoutMs)
{
    auto find = [this, &pattern] {
        // Starts after the last match, so a line can satisfy only one wait and earlier lines are
        // never matched again.
        for (int i = consumed; i < lines.size(); ++i) {
            if (pattern.match(lines.at(i)).hasMatch()) {
                consumed = i + 1;
                return true;
            }
        }
        return false;
    };
    // One last scan after the timeout catches lines read while the final events were processed.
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
    // A line without its newline stays in pending until the rest arrives.
    pending += process.readAllStandardError();
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        lines << QString::fromUtf8(pending.left(end));
        pending.remove(0, end + 1);
    }
}
