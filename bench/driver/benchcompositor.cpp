/*
 * Runs a test compositor as a child process in a private runtime directory and drives it over a
 * local control socket. start() launches it, reads the display name and socket path from its
 * "ready" line, connects, and switches the line stream to the compositor's own time stamps.
 * command() writes a line and then waits for the next "ok" or "err" in that stream, while event()
 * and frameAfter() pick named events out of the same stream. focusTextField() needs a running
 * start(), since it launches the text client on that display and taps through the socket. stop()
 * checks each step's state, so it can run again with nothing started.
 */
#include "benchcompositor.h"

#include "benchclock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

// Nothing starts here. The labels name each child in its reports, and socket stays null until
// start() connects.
BenchCompositor::BenchCompositor(const QString &program, const QString &textClientProgram, QObject *parent)
    : QObject(parent)
    , program(program)
    , textClientProgram(textClientProgram)
    , process(QStringLiteral("compositor"))
    , textClient(QStringLiteral("text client"))
    , socket(nullptr)
{
}

BenchCompositor::~BenchCompositor()
{
    // Ends the text client, asks the compositor to quit and removes the runtime directory, so a
    // BenchCompositor on the stack leaves no process behind.
    stop();
}

bool BenchCompositor::start(const QSize &size)
{
    // A second start() first tears down the previous compositor, which is how one object serves
    // for several fresh compositors.
    stop();
    // QTemporaryDir replaces the XXXXXX part with a unique suffix. The directory goes away when
    // runtimeDir is reset.
    runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-bench-XXXXXX"));
    if (!runtimeDir->isValid())
        return false;
    // Wayland clients want a runtime dir that only its owner can enter.
    QFile::setPermissions(runtimeDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir->path());
    // The child gets no WAYLAND_DISPLAY from the driver's environment. Clients use the display
    // named in its ready line.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.launch(program, {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
                   env);
    TimedLine ready;
    // The line must read "ready D S": split on spaces, field 1 is the display name and field 2 the
    // control socket path, so any other count is rejected.
    if (!process.output().takePrefix("ready ", 5000, &ready)) {
        process.report(QStringLiteral("did not get ready"));
        return false;
    }
    const QList<QByteArray> fields = ready.text.split(' ');
    if (fields.size() != 3) {
        process.report(QStringLiteral("unexpected ready line"));
        return false;
    }
    display = QString::fromLocal8Bit(fields.at(1));

    // The buffer is reopened for this compositor, and left unstamped until the socket is up. Only
    // after that do lines carry the compositor's own times.
    lines.reopen();
    lines.setStamped(false);
    socket = new QLocalSocket(this);
    // Each readyRead hands whatever bytes arrived to lines, and a disconnect closes the stream.
    connect(socket, &QLocalSocket::readyRead, this, [this] { lines.feed(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, &lines, &TimedLines::close);
    socket->connectToServer(QString::fromLocal8Bit(fields.at(2)));
    if (!socket->waitForConnected(5000)) {
        report(QStringLiteral("control socket: ") + socket->errorString());
        return false;
    }
    // Every time from here on is the compositor's own.
    lines.setStamped(true);
    // start() succeeds only if the "timing" command is answered "ok". It is the first exchange
    // read in stamped mode.
    return command("timing");
}

void BenchCompositor::stop()
{
    // Order matters: the text client goes first, then the compositor is asked to quit while the
    // socket is still up, and it is ended only if it has not exited within 3 s.
    textClient.end();
    if (socket && socket->state() == QLocalSocket::ConnectedState)
        command("quit", nullptr, 2000);
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(3000))
        process.end();
    delete socket;
    socket = nullptr;
    runtimeDir.reset();
}

// With no runtime directory, XDG_RUNTIME_DIR is set empty. display keeps the value from the last
// start().
QProcessEnvironment BenchCompositor::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir ? runtimeDir->path() : QString());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Every Qt client uses the Wayland platform plugin on this compositor's display and draws with
    // the software Qt Quick backend.
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Debug output off, as on a panel: each program's own logging would
    // otherwise be part of its figures.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    return env;
}

bool BenchCompositor::focusTextField()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    textClient.launch(textClientProgram, {}, env);
    // "field left X Y W H" comes with the layout, "ready" with the first
    // frame; the window sits at 0,0.
    TimedLine field;
    if (!textClient.output().takePrefix("field left ", 5000, &field)
        || !textClient.output().takePrefix("ready ", 5000)) {
        textClient.report(QStringLiteral("did not come up"));
        return false;
    }
    const QList<QByteArray> v = field.text.split(' ');
    if (v.size() != 6) {
        textClient.report(QStringLiteral("unexpected field line"));
        return false;
    }
    // The tap lands on the field's centre. For "field left 10 20 300 40", x = 10 + 300/2 = 160 and
    // y = 20 + 40/2 = 40, which are screen coordinates because the window is at 0,0.
    const int x = v.at(2).toInt() + v.at(4).toInt() / 2;
    const int y = v.at(3).toInt() + v.at(5).toInt() / 2;
    // The tap must be answered "ok", and then a ti_activate event must arrive within the default
    // timeout.
    return command("tap " + QByteArray::number(x) + ' ' + QByteArray::number(y)) && event("ti_activate");
}

double BenchCompositor::send(const QByteArray &line)
{
    // The stamp is taken before the write, so latencies measured from it include the write and the
    // flush.
    const double at = benchNowMs();
    socket->write(line + '\n');
    socket->flush();
    return at;
}

bool BenchCompositor::reply(TimedLine *line, int timeoutMs)
{
    TimedLine answer;
    // Only "ok" or a line beginning "err " counts as an answer. Other lines are not matched here
    // and are left for event().
    const bool got = lines.take(
        [](const QByteArray &text) { return text == "ok" || text.startsWith("err "); }, timeoutMs, &answer);
    if (line)
        *line = answer;
    // Both a timeout and an "err" answer give false. The caller still gets whatever line matched.
    return got && answer.text == "ok";
}

bool BenchCompositor::command(const QByteArray &line, TimedLine *answer, int timeoutMs)
{
    send(line);
    TimedLine got;
    if (!reply(&got, timeoutMs)) {
        // The report names the command and the answer that came, for example a "sync" answered
        // with an "err" line.
        report(QStringLiteral("\"%1\" answered \"%2\"")
                   .arg(QString::fromLocal8Bit(line), QString::fromLocal8Bit(got.text)));
        return false;
    }
    if (answer)
        *answer = got;
    return true;
}

bool BenchCompositor::event(const QByteArray &name, TimedLine *line, int timeoutMs)
{
    // The name must match the whole line or be followed by a space, so "frame" matches "frame 12"
    // but not "framed".
    const QByteArray prefix = name + ' ';
    const bool got = lines.take(
        [&](const QByteArray &text) { return text == name || text.startsWith(prefix); }, timeoutMs, line);
    if (!got)
        report(QStringLiteral("no \"%1\" event").arg(QString::fromLocal8Bit(name)));
    return got;
}

bool BenchCompositor::frameAfter(double at, double *renderedAt)
{
    TimedLine frame;
    // Frames rendered before `at` are taken and skipped. With frames at 100, 116 and 133 ms and at
    // = 120, the loop consumes 100 and 116 and returns 133.
    do {
        if (!event("frame", &frame))
            return false;
    } while (frame.at < at);
    *renderedAt = frame.at;
    return true;
}

void BenchCompositor::drop(const QByteArray &name)
{
    lines.drop(name);
}

bool BenchCompositor::sync(double *renderedAt)
{
    TimedLine done;
    // The time returned is the compositor's stamp on the "ok" line, that is, when it wrote it.
    if (!command("sync", &done))
        return false;
    *renderedAt = done.at;
    return true;
}

void BenchCompositor::report(const QString &problem) const
{
    qWarning().noquote() << QStringLiteral("compositor: ") + problem;
    qWarning().noquote() << QStringLiteral("compositor said last:\n") + lines.recent();
}
