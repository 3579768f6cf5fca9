/*
 * Runs a wlroots-based compositor as an unprivileged user inside a window of the test compositor,
 * and runs its clients and a keyboard inside it. start() ends any earlier session, makes a
 * temporary folder with runtime, home and files subfolders owned by the session user, and lets the
 * subclass write its configuration. It then launches the compositor through setpriv and waits
 * until its window is mapped at the right size and its socket exists. Clients and the keyboard
 * connect to that socket later. The keyboard's merged output is split into lines as it arrives,
 * and m_keyboardTaken marks how many lines the waits have already consumed. stop() ends the
 * keyboard, then the clients, then the compositor.
 */
#include "wlrootssession.h"

#include "testcompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcWlroots, "tovi.tests.wlroots")

namespace {

// The user the compositor and its applications run as; it exists on every Debian.
const char SessionUser[] = "nobody";

// Returns true only on success. The path is encoded with QFile::encodeName so that it matches the
// file system's encoding; some callers ignore the result.
bool chown(const QString &path, uint uid, uint gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

bool chmod(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// If the user is unknown, m_uid stays 0 and start() refuses to run. start() also refuses a user
// whose uid is 0.
WlrootsSession::WlrootsSession(TestCompositor &outer, QObject *parent)
    : QObject(parent)
    , m_outer(outer)
{
    if (const passwd *user = getpwnam(SessionUser)) {
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
}

WlrootsSession::~WlrootsSession()
{
    stop();
}

// Empty before the first start(). stop() keeps m_dir, so paths and logs can still be read after
// the session ends; only the next start() replaces the folder.
QString WlrootsSession::runtimeDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("runtime")) : QString();
}

QString WlrootsSession::writableFile(const QString &name) const
{
    return m_dir ? m_dir->filePath(QStringLiteral("files/") + name) : QString();
}

// A missing file and an empty file both give an empty string.
QString WlrootsSession::readFile(const QString &name) const
{
    QFile file(writableFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool WlrootsSession::start()
{
    // Ending the previous session first means a second start() never leaves two compositors.
    // Replacing m_dir below deletes the old QTemporaryDir, which removes its folder.
    stop();
    if (m_uid == 0) {
        qCWarning(lcWlroots) << "no user" << SessionUser << "to run" << name() << "as";
        return false;
    }
    // QTemporaryDir replaces XXXXXX with random characters, so each start gets a fresh folder.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-%1-XXXXXX").arg(name()));
    if (!m_dir->isValid())
        return false;
    // The session's user walks into our folder but lists nothing of it;
    // its own folders are its alone.
    chmod(m_dir->path(), 0711);
    // Any failure here aborts start() with the folder left in place; later paths still point into
    // it.
    for (const char *sub : {"runtime", "home", "files"}) {
        const QString path = m_dir->filePath(QLatin1String(sub));
        if (!QDir().mkpath(path) || !chown(path, m_uid, m_gid) || !chmod(path, 0700)) {
            qCWarning(lcWlroots) << "cannot prepare" << path;
            return false;
        }
    }
    // Cached because stop() also runs from the destructor, where the subclass is already gone and
    // the pure virtual name() must not be called; log() uses this value too.
    m_name = name();
    const QStringList arguments = prepare(m_dir->path());
    if (arguments.isEmpty())
        return false;
    // Gives "setpriv ... -- program args"; its first element is the program QProcess runs.
    const QStringList command = asSessionUser(m_name, arguments);

    // The compositor connects to the test compositor as the session's user.
    const QString outerSocket = m_outer.runtimeDir() + QLatin1Char('/') + m_outer.waylandDisplay();
    // The session user must be able to enter the outer runtime folder (0711) and connect to its
    // socket (0777). Neither call's result is checked.
    chmod(m_outer.runtimeDir(), 0711);
    chmod(outerSocket, 0777);

    // Starting from sessionEnvironment() means none of the test's variables reach the compositor.
    // WAYLAND_DISPLAY is a full path, so it does not depend on the session's own XDG_RUNTIME_DIR.
    QProcessEnvironment env = sessionEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), outerSocket);
    // The Wayland backend nests the compositor in the test compositor, pixman renders in software,
    // and WLR_LIBINPUT_NO_DEVICES lets it start without any input devices.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));

    m_compositor = new QProcess(this);
    m_compositor->setProcessEnvironment(env);
    m_compositor->setProcessChannelMode(QProcess::MergedChannels);
    // stdout and stderr together go to <name>.log in the session folder, which log() reads back.
    m_compositor->setStandardOutputFile(m_dir->filePath(name() + QStringLiteral(".log")));
    // Clearing first ensures that the "map" awaited below is this compositor's window and not one
    // left over from an earlier event.
    m_outer.clearEvents();
    m_compositor->start(command.first(), command.mid(1));
    if (!m_compositor->waitForStarted(5000)) {
        qCWarning(lcWlroots) << "cannot start" << name() << m_compositor->errorString();
        return false;
    }
    QStringList mapped;
    // The window must be mapped before the socket search runs. Either failure dumps the logs so
    // that the cause is visible.
    if (!m_outer.waitForEvent(QStringLiteral("map"), &mapped, 15000) || !findSockets()) {
        qCWarning(lcWlroots).noquote() << name() << "did not come up; its log:\n" << log();
        return false;
    }
    // map <id> <app_id> <title> <x> <y> <w> <h> ...; a compositor that sets
    // its output's size after it has shown it (labwc) resizes its window.
    const QString window = mapped.value(0);
    // Rereads the window list on each poll and records the latest geometry even when the size is
    // wrong, so that the warning can show it. For example, "5 app title 0 0 800 480" gives
    // QRect(0, 0, 800, 480) and true.
    const auto outputSized = [this, &window] {
        for (const QString &line : m_outer.windows()) {
            const QStringList args = TestCompositor::splitArgs(line);
            if (args.value(0) != window)
                continue;
            m_output = QRect(args.value(3).toInt(), args.value(4).toInt(), args.value(5).toInt(),
                             args.value(6).toInt());
            return m_output.size() == QSize(OutputWidth, OutputHeight);
        }
        return false;
    };
    // The extra check after the timeout catches a resize that lands exactly at the deadline.
    if (!QTest::qWaitFor(outputSized, 15000) && !outputSized()) {
        qCWarning(lcWlroots).noquote() << name() << "output is" << m_output
                                       << "on the test compositor; its log:\n" << log();
        return false;
    }
    // wlroots' Wayland backend does not move its pointer where the test
    // compositor's enters its window: a first click would land where the
    // pointer was before. One on the empty workspace brings it in.
    return tap(QPoint(OutputWidth / 2, OutputHeight / 2));
}

// Polls every 20 ms for up to 15 s. It takes the first wayland-* entry that does not end in .lock,
// such as wayland-1 and not wayland-1.lock, once socketsReady() agrees. QDir::System is needed to
// list sockets. Only the name is kept; clients resolve it through XDG_RUNTIME_DIR.
bool WlrootsSession::findSockets()
{
    QElapsedTimer clock;
    clock.start();
    const QDir runtime(runtimeDir());
    while (clock.elapsed() < 15000) {
        const QStringList wayland = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
        for (const QString &socket : wayland) {
            if (!socket.endsWith(QLatin1String(".lock")) && socketsReady(runtime.path())) {
                m_socket = socket;
                return true;
            }
        }
        QTest::qWait(20);
    }
    return false;
}

bool WlrootsSession::isRunning() const
{
    return m_compositor && m_compositor->state() != QProcess::NotRunning;
}

// The order is keyboard, then clients, then compositor, so that each client loses its compositor
// only after it has ended. The result is false only when the compositor had to be killed; killing
// the keyboard or a client does not change it. With nothing running, it returns true.
bool WlrootsSession::stop()
{
    bool ended = true;
    if (m_keyboard) {
        if (m_keyboard->state() != QProcess::NotRunning) {
            m_keyboard->terminate();
            if (!m_keyboard->waitForFinished(10000))
                m_keyboard->kill();
            m_keyboard->waitForFinished(3000);
        }
        // Reading before deleting keeps the keyboard's last output in m_keyboardLines for
        // keyboardLog() and sanitizerReport() after stop().
        readKeyboard();
        delete m_keyboard;
        m_keyboard = nullptr;
    }
    for (QProcess *client : qAsConst(m_clients)) {
        if (client->state() != QProcess::NotRunning) {
            client->terminate();
            if (!client->waitForFinished(5000))
                client->kill();
            client->waitForFinished(3000);
        }
        delete client;
    }
    m_clients.clear();
    if (m_compositor) {
        if (m_compositor->state() != QProcess::NotRunning) {
            m_compositor->terminate();
            if (!m_compositor->waitForFinished(10000)) {
                qCWarning(lcWlroots) << m_name << "did not quit; killing it";
                m_compositor->kill();
                m_compositor->waitForFinished(3000);
                ended = false;
            }
        }
        delete m_compositor;
        m_compositor = nullptr;
    }
    return ended;
}

// Dereferences m_dir, so it is only valid once start() has created the folder.
QProcessEnvironment WlrootsSession::sessionEnvironment() const
{
    // Nothing of the test's own set-up: a session as a service starts it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

// setpriv sets both real and effective user and group ids and drops supplementary groups before it
// executes program. For example, uid 1000 gives "setpriv --reuid=1000 --regid=1000 --clear-groups
// -- program args...".
QStringList WlrootsSession::asSessionUser(const QString &program, const QStringList &args) const
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), program}
           + args;
}

// Keys in extra override the defaults set above. Every client appends its stderr to the same
// clients.log. A client is kept in m_clients even if it failed to start; the session owns it, so
// the returned pointer dangles after stop().
QProcess *WlrootsSession::startClient(const QString &program, const QStringList &args,
                                   const QProcessEnvironment &extra)
{
    QProcessEnvironment env = sessionEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // GTK's accessibility bus and settings daemon are not there; without
    // these it waits for them.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    auto *client = new QProcess(this);
    client->setProcessEnvironment(env);
    client->setWorkingDirectory(m_dir->filePath(QStringLiteral("files")));
    client->setStandardErrorFile(m_dir->filePath(QStringLiteral("clients.log")), QIODevice::Append);
    const QStringList command = asSessionUser(program, args);
    client->start(command.first(), command.mid(1));
    if (!client->waitForStarted(5000))
        qCWarning(lcWlroots) << "cannot start" << program << client->errorString();
    m_clients << client;
    return client;
}

// Unlike the clients, the keyboard inherits the test's own environment and runs as the test's
// user. The removed variables would otherwise point it at the outer display or another platform.
// extra is applied last and can override anything.
QProcessEnvironment WlrootsSession::keyboardEnvironment(const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "QT_WAYLAND_SHELL_INTEGRATION",
                             "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "TOVI_COMPOSITOR_CONTROL"})
        env.remove(QString::fromLatin1(name));
    // What an integrator's compositor configuration gives it: the two Qt
    // settings the README names, the compositor's socket, nothing about the
    // mode.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=true"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    return env;
}

QString WlrootsSession::keyboardPath()
{
    // The path is fixed at build time by the TOVI_KEYBOARD_PATH macro.
    return QStringLiteral(TOVI_KEYBOARD_PATH);
}

bool WlrootsSession::startKeyboard(const QProcessEnvironment &extra, bool waitForStart)
{
    const QProcessEnvironment env = keyboardEnvironment(extra);
    if (m_keyboard) {
        // The one running goes first, the usual way: the seat is free then.
        m_keyboard->terminate();
        if (!m_keyboard->waitForFinished(10000))
            m_keyboard->kill();
        m_keyboard->waitForFinished(3000);
        delete m_keyboard;
    }
    // The new keyboard's log starts empty and none of it counts as taken. The old keyboard's
    // unread output is discarded, unlike in stop().
    m_keyboardLines.clear();
    m_keyboardPartial.clear();
    m_keyboardTaken = 0;
    m_keyboard = new QProcess(this);
    m_keyboard->setProcessEnvironment(env);
    m_keyboard->setProcessChannelMode(QProcess::MergedChannels);
    // Lines accumulate whenever the event loop runs, including inside the waits below.
    connect(m_keyboard, &QProcess::readyRead, this, &WlrootsSession::readKeyboard);
    m_keyboard->start(keyboardPath(), QStringList());
    if (!m_keyboard->waitForStarted(5000))
        return false;
    // With waitForStart false, success means only that the process started.
    return !waitForStart
           || waitForKeyboardLog(QRegularExpression(QStringLiteral("tovi.keyboard.keyboard: Started")),
                                 30000);
}

// A trailing piece without a newline stays in m_keyboardPartial until the rest arrives. For
// example, "ab\ncd" yields the line "ab" and keeps "cd".
void WlrootsSession::readKeyboard()
{
    if (!m_keyboard)
        return;
    m_keyboardPartial += m_keyboard->readAll();
    int end;
    while ((end = m_keyboardPartial.indexOf('\n')) >= 0) {
        m_keyboardLines << QString::fromUtf8(m_keyboardPartial.left(end));
        m_keyboardPartial.remove(0, end + 1);
    }
}

QStringList WlrootsSession::keyboardLog()
{
    readKeyboard();
    return m_keyboardLines;
}

// Searches newest first and ignores m_keyboardTaken, so it reports the latest configure. "Layer
// surface configured QSize(800, 300)" gives QSize(800, 300).
QSize WlrootsSession::layerSurfaceSize()
{
    static const QRegularExpression configured(
        QStringLiteral("Layer surface configured QSize\\((\\d+), (\\d+)\\)"));
    readKeyboard();
    for (auto line = m_keyboardLines.crbegin(); line != m_keyboardLines.crend(); ++line) {
        const QRegularExpressionMatch match = configured.match(*line);
        if (match.hasMatch())
            return QSize(match.captured(1).toInt(), match.captured(2).toInt());
    }
    return QSize();
}

// Looks only at untaken lines and, unlike waitForKeyboardLog(), does not advance m_keyboardTaken.
bool WlrootsSession::keyboardLogHas(const QRegularExpression &pattern)
{
    readKeyboard();
    for (int i = m_keyboardTaken; i < m_keyboardLines.size(); ++i) {
        if (pattern.match(m_keyboardLines.at(i)).hasMatch())
            return true;
    }
    return false;
}

void WlrootsSession::skipKeyboardLog()
{
    readKeyboard();
    m_keyboardTaken = m_keyboardLines.size();
}

bool WlrootsSession::waitForKeyboardLog(const QRegularExpression &pattern, int timeoutMs)
{
    // Advancing past the match means the next wait cannot match the same line again; lines skipped
    // on the way are taken too.
    auto find = [this, &pattern] {
        readKeyboard();
        for (int i = m_keyboardTaken; i < m_keyboardLines.size(); ++i) {
            if (pattern.match(m_keyboardLines.at(i)).hasMatch()) {
                m_keyboardTaken = i + 1;
                return true;
            }
        }
        return false;
    };
    if (QTest::qWaitFor(find, timeoutMs) || find())
        return true;
    qCWarning(lcWlroots) << "no keyboard log line matching" << pattern.pattern();
    return false;
}

// -1 covers three cases: no keyboard, no exit within the timeout, and an abnormal exit such as a
// crash.
int WlrootsSession::waitForKeyboardExit(int timeoutMs)
{
    if (!m_keyboard)
        return -1;
    if (m_keyboard->state() != QProcess::NotRunning && !m_keyboard->waitForFinished(timeoutMs))
        return -1;
    readKeyboard();
    return m_keyboard->exitStatus() == QProcess::NormalExit ? m_keyboard->exitCode() : -1;
}

bool WlrootsSession::tap(const QPoint &at)
{
    // wlroots' Wayland backend makes no touch device of the test
    // compositor's touch: a click is what reaches it.
    const QPoint outer = at + m_output.topLeft();
    QString error;
    if (!m_outer.command(QStringLiteral("click %1 %2").arg(outer.x()).arg(outer.y()), &error)) {
        qCWarning(lcWlroots) << "click at" << at << "failed:" << error;
        return false;
    }
    return true;
}

bool WlrootsSession::press(const QPoint &at)
{
    const QPoint outer = at + m_output.topLeft();
    QString error;
    if (!m_outer.command(QStringLiteral("button_down %1 %2").arg(outer.x()).arg(outer.y()), &error)) {
        qCWarning(lcWlroots) << "press at" << at << "failed:" << error;
        return false;
    }
    return true;
}

bool WlrootsSession::release()
{
    QString error;
    // Carries no position, so the button is released wherever the pointer is.
    if (!m_outer.command(QStringLiteral("button_up"), &error)) {
        qCWarning(lcWlroots) << "release failed:" << error;
        return false;
    }
    return true;
}

QImage WlrootsSession::screenshot() const
{
    // Crops the test compositor's screen to the session window; m_output is an empty rectangle
    // before start().
    return m_outer.screenshot(m_output);
}

bool WlrootsSession::saveScreenshot(const QString &path) const
{
    return m_outer.saveScreenshot(path, m_output);
}

QString WlrootsSession::log() const
{
    if (!m_dir)
        return QString();
    QString text;
    for (const QString &file : {m_name + QStringLiteral(".log"), QStringLiteral("clients.log")}) {
        QFile in(m_dir->filePath(file));
        if (in.open(QIODevice::ReadOnly))
            text += QStringLiteral("== %1\n").arg(file) + QString::fromUtf8(in.readAll());
    }
    return text;
}

QString WlrootsSession::sessionPath(const QString &name) const
{
    return m_dir ? m_dir->filePath(name) : QString();
}

void WlrootsSession::reportFailure(const QString &screenshotPath)
{
    // The keyboard's lines are read up to now, so a still-running keyboard's latest output is
    // included.
    qWarning().noquote() << "keyboard:\n" << keyboardLog().join(QLatin1Char('\n'));
    qWarning().noquote() << log();
    saveScreenshot(screenshotPath);
}

QString WlrootsSession::sanitizerReport()
{
    const QString log = keyboardLog().join(QLatin1Char('\n'));
    // The patterns are tried in this order, so the first pattern found wins even if another report
    // appears earlier in the log. The text runs from that point to the end.
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "WARNING: ThreadSanitizer"}) {
        const int at = log.indexOf(QLatin1String(report));
        if (at >= 0)
            return log.mid(at);
    }
    return QString();
}
