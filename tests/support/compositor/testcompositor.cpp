/*
 * Launches or attaches to tovi-test-compositor and talks to it over a local control socket, one
 * text line per command, reply or event. readControl splits incoming bytes into lines, sending
 * "ok" and "err" lines to m_replies and every other line to m_events as a name plus unescaped byte
 * arguments. command() writes a line and blocks in waitUntil until a reply is queued, and the
 * event waits use the same loop. start() and attach() both call stop() first, so one object can be
 * reused for several compositors in turn.
 */
#include "testcompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cctype>

Q_LOGGING_CATEGORY(lcTestCompositor, "tovi.tests.compositor")

namespace {

// Every single space splits, so two adjacent spaces give an empty field between them and an empty
// line gives one empty field; spaces inside an argument travel as \s and never split.
QList<QByteArray> splitRaw(const QByteArray &line)
{
    // Single spaces separate arguments; an empty field is an empty argument.
    return line.split(' ');
}

} // namespace

TestCompositor::TestCompositor(QObject *parent)
    : QObject(parent)
{
}

TestCompositor::~TestCompositor()
{
    stop();
}

// Prefers the binary under TOVI_BUILD_DIR/bin when that variable is set and the file there is
// executable; otherwise it falls back to the path fixed at build time in
// TOVI_TEST_COMPOSITOR_PATH.
QString TestCompositor::compositorPath()
{
    const QByteArray buildDir = qgetenv("TOVI_BUILD_DIR");
    if (!buildDir.isEmpty()) {
        const QString path = QString::fromLocal8Bit(buildDir) + QStringLiteral("/bin/tovi-test-compositor");
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStringLiteral(TOVI_TEST_COMPOSITOR_PATH);
}

bool TestCompositor::start(const QSize &size, const QStringList &options)
{
    stop();
    // The XXXXXX template has QTemporaryDir pick a unique name; the directory lives as long as
    // m_dir, which stop() resets.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-test-XXXXXX"));
    if (!m_dir->isValid()) {
        qCWarning(lcTestCompositor) << "cannot create a private runtime dir:" << m_dir->errorString();
        return false;
    }
    // Wayland clients insist on a runtime dir that only its owner can enter.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_runtimeDir = m_dir->path();

    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    // These are dropped so that values inherited from an outer compositor (the ones attach()
    // reads) do not reach the child.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("TOVI_COMPOSITOR_CONTROL"));
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Each stderr chunk is trimmed and logged; chunks that are only whitespace are skipped.
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray text = m_process->readAllStandardError().trimmed();
        if (!text.isEmpty())
            qCWarning(lcTestCompositor).noquote() << "compositor:" << text;
    });

    const QString program = compositorPath();
    // For example, a size of 800x480 gives the arguments "--size 800x480", followed by the
    // caller's options.
    m_process->start(program, QStringList{QStringLiteral("--size"),
                                          QStringLiteral("%1x%2").arg(size.width()).arg(size.height())}
                                  + options);
    if (!m_process->waitForStarted(5000)) {
        qCWarning(lcTestCompositor) << "cannot start" << program << m_process->errorString();
        stop();
        return false;
    }

    // The first line tells where the sockets are; the rest of stdout repeats
    // the events the control socket delivers and is thrown away.
    QByteArray ready;
    // Polls for the first whole line; stopping as soon as the process is no longer running makes a
    // crash fail at once instead of after the 5 s timeout.
    const bool gotReady = waitUntil([&] {
        if (m_process->canReadLine())
            ready = m_process->readLine().trimmed();
        return !ready.isEmpty() || m_process->state() == QProcess::NotRunning;
    }, 5000);
    const QList<QByteArray> fields = splitRaw(ready);
    // The ready line must be exactly "ready DISPLAY CONTROLPATH", with both paths escaped;
    // anything else, including the empty line left by a dead process, fails the start.
    if (!gotReady || fields.size() != 3 || fields.at(0) != "ready") {
        qCWarning(lcTestCompositor) << program << "did not get ready; said" << ready;
        stop();
        return false;
    }
    // From here on stdout is only drained and discarded, and whatever was already buffered is
    // discarded too.
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_process->readAllStandardOutput(); });
    m_process->readAllStandardOutput();
    m_display = QString::fromLocal8Bit(unescape(fields.at(1)));
    m_controlPath = QString::fromLocal8Bit(unescape(fields.at(2)));
    if (!connectControl()) {
        stop();
        return false;
    }
    return true;
}

bool TestCompositor::attach()
{
    stop();
    // Only the control path is required; an empty display or runtime dir is kept as it is and
    // passed on empty by clientEnvironment().
    m_controlPath = qEnvironmentVariable("TOVI_COMPOSITOR_CONTROL");
    m_display = qEnvironmentVariable("WAYLAND_DISPLAY");
    m_runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (m_controlPath.isEmpty()) {
        qCWarning(lcTestCompositor) << "TOVI_COMPOSITOR_CONTROL is not set:"
                                    << "run this test as tovi-test-compositor -- <test>";
        return false;
    }
    return connectControl();
}

// Makes a new socket on every call, so the previous one must already be gone; start() and attach()
// see to that through stop(). On failure the socket stays in m_socket for stop() to delete.
bool TestCompositor::connectControl()
{
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &TestCompositor::readControl);
    m_socket->connectToServer(m_controlPath);
    if (!m_socket->waitForConnected(5000)) {
        qCWarning(lcTestCompositor) << "cannot connect to" << m_controlPath << m_socket->errorString();
        return false;
    }
    return true;
}

// Can be called any number of times, since every member is checked and reset. For an attached
// compositor m_process is null, so only the socket is dropped and the outer compositor keeps
// running.
void TestCompositor::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        if (isConnected())
            command(QStringLiteral("quit"), nullptr, 2000);
        // It may be gone already: waitForFinished() is false for that too.
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(3000)) {
            qCWarning(lcTestCompositor) << "compositor did not quit; killing it";
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    if (m_socket) {
        // Signals are disconnected first so that no slot of this object runs while the socket and
        // the process are torn down.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
    if (m_process) {
        m_process->disconnect(this);
        delete m_process;
        m_process = nullptr;
    }
    // Resetting the temporary dir removes the private runtime dir and everything in it.
    m_dir.reset();
    m_buffer.clear();
    m_events.clear();
    m_replies.clear();
}

bool TestCompositor::isConnected() const
{
    return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

// Runs grim as a client of this compositor and reads a PPM image from its stdout. A region of
// (10,20) and 100x50 becomes -g "10,20 100x50"; an invalid (default) QRect captures the whole
// output.
QImage TestCompositor::screenshot(const QRect &region) const
{
    QProcess grim;
    grim.setProcessEnvironment(clientEnvironment());
    QStringList args;
    if (region.isValid()) {
        args << QStringLiteral("-g")
             << QStringLiteral("%1,%2 %3x%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height());
    }
    args << QStringLiteral("-t") << QStringLiteral("ppm") << QStringLiteral("-");
    grim.start(QStringLiteral("grim"), args);
    // A 10 s timeout, a crash and a non-zero exit code all give a null image.
    if (!grim.waitForFinished(10000) || grim.exitStatus() != QProcess::NormalExit || grim.exitCode() != 0) {
        qCWarning(lcTestCompositor) << "grim failed:" << grim.readAllStandardError();
        return QImage();
    }
    return QImage::fromData(grim.readAllStandardOutput(), "PPM");
}

bool TestCompositor::saveScreenshot(const QString &path, const QRect &region) const
{
    const QImage image = screenshot(region);
    // The folder is created even when the capture failed, since the null check comes after it.
    QDir().mkpath(QFileInfo(path).path());
    return !image.isNull() && image.save(path);
}

QProcessEnvironment TestCompositor::clientEnvironment() const
{
    // Starts from this process's environment, points it at this compositor's display, runtime dir
    // and control socket, and puts Qt on the wayland platform with the software Quick backend and
    // the virtual keyboard input module.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
    env.insert(QStringLiteral("TOVI_COMPOSITOR_CONTROL"), m_controlPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    return env;
}

void TestCompositor::readControl()
{
    // A trailing partial line stays in m_buffer until its newline arrives, so a line split across
    // reads is parsed only once it is whole.
    m_buffer += m_socket->readAll();
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // Reply lines are exactly "ok", "err" or "err REASON"; any other line, even one that
        // starts with "error", is an event.
        if (line == "ok" || line.startsWith("err ") || line == "err") {
            m_replies.append(line);
            continue;
        }
        QList<QByteArray> fields = splitRaw(line);
        // The name field is read as Latin-1 and is not unescaped; an empty line gives an event
        // with an empty name and no arguments.
        Event e{QString::fromLatin1(fields.takeFirst()), {}};
        for (const QByteArray &field : qAsConst(fields))
            e.args.append(unescape(field));
        m_events.append(e);
        // The event is queued before the signal goes out, so a slot can already find it in
        // m_events.
        emit eventReceived(e.name, toStrings(e.args));
    }
}

// done() is checked before the deadline is, so a condition that already holds succeeds even with
// timeoutMs 0. The wait fails at the deadline or as soon as the socket drops, but with no socket
// at all (as in start()) it runs until the deadline.
bool TestCompositor::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Read here too: inside a slot of readyRead (an event handler that
        // waits for the next event) Qt does not emit readyRead again.
        if (m_socket && m_socket->bytesAvailable() > 0)
            readControl();
        if (done())
            return true;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        if (m_socket && m_socket->state() == QLocalSocket::UnconnectedState)
            return false;
        // A new loop and timer in every round, so the connections made below go away with them at
        // the end of the round.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (m_socket) {
            connect(m_socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(m_socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        // Output or an exit of the process also ends a round; start() relies on this for its ready
        // line, before any socket exists.
        if (m_process) {
            connect(m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit,
                    Qt::QueuedConnection);
            connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                    &QEventLoop::quit, Qt::QueuedConnection);
        }
        // Arrivals end the wait; the short timer only bounds it, so that a
        // wait nested in a readyRead slot still sees new data.
        timer.start(int(qMin<qint64>(left, 50)));
        loop.exec();
    }
}

bool TestCompositor::command(const QString &line, QString *error, int timeoutMs)
{
    if (!isConnected()) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    // Any reply still queued is dropped first, and the first reply that arrives after the write is
    // taken as this command's answer.
    m_replies.clear();
    m_socket->write(line.toUtf8() + '\n');
    m_socket->flush();
    if (!waitUntil([this] { return !m_replies.isEmpty(); }, timeoutMs)) {
        if (error)
            *error = QStringLiteral("no answer to \"%1\"").arg(line);
        return false;
    }
    const QByteArray reply = m_replies.takeFirst();
    if (reply == "ok")
        return true;
    // For "err REASON" the text after the four characters "err " is unescaped into *error; a bare
    // "err" gives an empty reason.
    if (error)
        *error = QString::fromUtf8(unescape(reply.mid(4)));
    return false;
}

// Index of the oldest queued event with this name, or -1.
int TestCompositor::findEvent(const QString &name) const
{
    for (int i = 0; i < m_events.size(); ++i) {
        if (m_events.at(i).name == name)
            return i;
    }
    return -1;
}

bool TestCompositor::waitForEventBytes(const QString &name, QList<QByteArray> *args, int timeoutMs)
{
    if (!waitUntil([&] { return findEvent(name) >= 0; }, timeoutMs))
        return false;
    // Only the oldest match is taken out, so events of other names keep their order and later
    // events of the same name wait for later calls.
    const Event e = m_events.takeAt(findEvent(name));
    if (args)
        *args = e.args;
    return true;
}

bool TestCompositor::waitForEvent(const QString &name, QStringList *args, int timeoutMs)
{
    QList<QByteArray> raw;
    if (!waitForEventBytes(name, &raw, timeoutMs))
        return false;
    if (args)
        *args = toStrings(raw);
    return true;
}

QList<QStringList> TestCompositor::takeEvents(const QString &name)
{
    QList<QStringList> taken;
    // The index only moves past events that stay, because takeAt shifts the following events down
    // one place.
    for (int i = 0; i < m_events.size();) {
        if (m_events.at(i).name == name)
            taken.append(toStrings(m_events.takeAt(i).args));
        else
            ++i;
    }
    return taken;
}

void TestCompositor::clearEvents()
{
    m_events.clear();
}

QStringList TestCompositor::windows()
{
    // Window events already queued are dropped first so that only the lines answering this command
    // are collected; if the command fails, the list is empty.
    takeEvents(QStringLiteral("window"));
    QStringList result;
    if (!command(QStringLiteral("windows")))
        return result;
    // The window lines come before the answer, so they are all here now.
    for (const QStringList &args : takeEvents(QStringLiteral("window"))) {
        // Each argument is escaped again, so the entry reads as it did on the wire and splitArgs
        // recovers the strings.
        QStringList escaped;
        for (const QString &arg : args)
            escaped.append(escape(arg));
        result.append(escaped.join(QLatin1Char(' ')));
    }
    return result;
}

// Backslash, space and newline get two-character escapes and other printable ASCII passes through;
// every other byte, tabs, DEL and each byte of a multi-byte UTF-8 character among them, becomes
// \xHH in lower-case hex. For example "a b" becomes "a\sb", and "é" (C3 A9) becomes "\xc3\xa9".
QString TestCompositor::escape(const QByteArray &bytes)
{
    QString out;
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c == ' ')
            out += QLatin1String("\\s");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c > 0x20 && c < 0x7f)
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// The inverse of escape(): \\, \s, \n and \x followed by exactly two hex digits are decoded. Any
// other backslash, a trailing one or a \x with too few digits included, is kept as it is and sets
// *ok to false, and decoding goes on. For example "a\sb\x41" gives "a bA", while "a\q" stays "a\q"
// with ok false.
QByteArray TestCompositor::unescape(const QByteArray &arg, bool *ok)
{
    QByteArray out;
    bool good = true;
    for (int i = 0; i < arg.size(); ++i) {
        const char c = arg.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        const char next = i + 1 < arg.size() ? arg.at(i + 1) : '\0';
        if (next == '\\' || next == 's' || next == 'n') {
            out += next == 's' ? ' ' : next == 'n' ? '\n' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < arg.size() && isxdigit(uchar(arg.at(i + 2)))
                   && isxdigit(uchar(arg.at(i + 3)))) {
            out += QByteArray::fromHex(arg.mid(i + 2, 2));
            i += 3;
        } else {
            good = false;
            out += c;
        }
    }
    if (ok)
        *ok = good;
    return out;
}

// Splits on raw spaces first and unescapes each field afterwards, so an escaped space (\s) stays
// inside its argument.
QStringList TestCompositor::splitArgs(const QString &args)
{
    QStringList result;
    for (const QByteArray &field : splitRaw(args.toUtf8()))
        result.append(QString::fromUtf8(unescape(field)));
    return result;
}

// Decodes each argument as UTF-8.
QStringList TestCompositor::toStrings(const QList<QByteArray> &args)
{
    QStringList strings;
    for (const QByteArray &arg : args)
        strings.append(QString::fromUtf8(arg));
    return strings;
}
