/*
 * Runs Weston nested in the test compositor through its Wayland backend, using a weston.ini in a
 * fresh temporary directory that names the input method to launch. After Weston's window maps,
 * findOutput() locates Weston's output inside the outer screenshot by its background colour.
 * tap(), screenshot() and saveScreenshot() then translate to and from that rectangle, so they need
 * a successful start() first. Weston's merged output is split into lines for clientOutput().
 * weston.log and /proc supply the launch count and the input method's process id.
 */
#include "westonsession.h"

#include "testcompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcWeston, "tovi.tests.weston")

namespace {

// Painted where no window covers Weston's output; no animation, no panel,
// no idle lock, so that what the test compositor shows is what a test
// has just done.
QString westonIni(const QString &inputMethod)
{
    // The background colour is written as 0x followed by exactly 8 hex digits, zero-padded; path=
    // is the program Weston launches as its input method.
    return QStringLiteral("[core]\n"
                          "shell=desktop-shell.so\n"
                          "idle-time=0\n"
                          "[shell]\n"
                          "panel-position=none\n"
                          "locking=false\n"
                          "background-color=0x%1\n"
                          "animation=none\n"
                          "close-animation=none\n"
                          "startup-animation=none\n"
                          "focus-animation=none\n"
                          "[input-method]\n"
                          "path=%2\n")
        .arg(WestonSession::Background, 8, 16, QLatin1Char('0'))
        .arg(inputMethod);
}

bool sameColour(QRgb a, QRgb b)
{
    // Alpha is ignored, so a pixel matches on its colour channels alone.
    return qRed(a) == qRed(b) && qGreen(a) == qGreen(b) && qBlue(a) == qBlue(b);
}

// Together with the process id, this counter gives each session in the process its own socket
// name, e.g. "weston-tovi-1234-2" for the second session.
int sessionCount = 0;

} // namespace

WestonSession::WestonSession(TestCompositor &outer, QObject *parent)
    : QObject(parent)
    , m_outer(outer)
{
}

WestonSession::~WestonSession()
{
    stop();
}

bool WestonSession::start(const QString &inputMethod, const QProcessEnvironment &extra)
{
    // Replacing m_dir removes the previous temporary directory, including its weston.log.
    stop();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-weston-XXXXXX"));
    QFile ini(m_dir->filePath(QStringLiteral("weston.ini")));
    if (!m_dir->isValid() || !ini.open(QIODevice::WriteOnly)) {
        qCWarning(lcWeston) << "cannot write weston.ini in" << m_dir->path();
        return false;
    }
    m_inputMethod = inputMethod;
    // Output is reset only here, not in stop(), so it can still be read after Weston has quit.
    m_clientOutput.clear();
    m_partial.clear();
    ini.write(westonIni(inputMethod).toUtf8());
    ini.close();
    m_socket = QStringLiteral("weston-tovi-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(++sessionCount);

    // Weston hands its own environment to the input method, as on a device
    // where it is started by a service: nothing of the test's Qt set-up.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "QT_WAYLAND_SHELL_INTEGRATION",
                             "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY",
                             "TOVI_COMPOSITOR_CONTROL"})
        env.remove(QString::fromLatin1(name));
    // Weston resolves the outer display given by --display, and creates its own socket, in the
    // outer compositor's runtime directory; clientEnvironment() uses the same directory.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_outer.runtimeDir());
    // The extra variables are inserted last, so they override both the system environment and
    // XDG_RUNTIME_DIR.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));

    m_weston = new QProcess(this);
    m_weston->setProcessEnvironment(env);
    // Merged channels let clientOutput() read standard output and standard error as one stream.
    m_weston->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_weston, &QProcess::readyRead, this, [this] { clientOutput(); });
    // Old events are cleared first, so the "map" awaited below can only come from this Weston's
    // window.
    m_outer.clearEvents();
    const QStringList args = {
        QStringLiteral("--backend=wayland-backend.so"),
        QStringLiteral("--use-pixman"),
        QStringLiteral("--width=%1").arg(OutputWidth),
        QStringLiteral("--height=%1").arg(OutputHeight),
        QStringLiteral("--display=%1").arg(m_outer.waylandDisplay()),
        QStringLiteral("--socket=%1").arg(m_socket),
        QStringLiteral("--config=%1").arg(ini.fileName()),
        QStringLiteral("--log=%1").arg(m_dir->filePath(QStringLiteral("weston.log"))),
    };
    m_weston->start(QStringLiteral("weston"), args);
    if (!m_weston->waitForStarted(5000)) {
        qCWarning(lcWeston) << "cannot start weston:" << m_weston->errorString();
        return false;
    }
    // Up to 15 s for the window to map, then up to 15 s more in findOutput(); either failure dumps
    // weston.log.
    if (!m_outer.waitForEvent(QStringLiteral("map"), nullptr, 15000) || !findOutput()) {
        qCWarning(lcWeston).noquote() << "Weston's output did not show; its log:\n" << westonLog();
        return false;
    }
    return true;
}

bool WestonSession::findOutput()
{
    // Weston's own frame decorates its window: its output is where the
    // background colour is, once the shell has painted it.
    QElapsedTimer clock;
    clock.start();
    // Each pass takes the bounding box of every pixel of the background colour and accepts it only
    // if it has exactly the output's size. A stray pixel of that colour outside the output
    // enlarges the box and the pass fails.
    while (clock.elapsed() < 15000) {
        const QImage screen = m_outer.screenshot();
        QRect found;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (sameColour(screen.pixel(x, y), Background))
                    found |= QRect(x, y, 1, 1);
            }
        }
        if (found.size() == QSize(OutputWidth, OutputHeight)) {
            m_output = found;
            return true;
        }
        // The next screenshot is taken after any outer compositor event, or after 100 ms.
        QSignalSpy frames(&m_outer, &TestCompositor::eventReceived);
        frames.wait(100);
    }
    return false;
}

bool WestonSession::stop()
{
    if (!m_weston)
        return true;
    // ended turns false only when Weston ignored terminate for 10 s and had to be killed; with no
    // process at all, true is returned.
    bool ended = true;
    if (m_weston->state() != QProcess::NotRunning) {
        m_weston->terminate();
        if (!m_weston->waitForFinished(10000)) {
            qCWarning(lcWeston) << "weston did not quit; killing it";
            m_weston->kill();
            m_weston->waitForFinished(3000);
            ended = false;
        }
    }
    // The remaining output is drained before the process is deleted, so its last lines still reach
    // m_clientOutput.
    clientOutput();
    m_weston->disconnect(this);
    delete m_weston;
    m_weston = nullptr;
    return ended;
}

QProcessEnvironment WestonSession::clientEnvironment() const
{
    // Clients get the full system environment, nothing removed, plus Weston's socket in the outer
    // runtime directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_outer.runtimeDir());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    return env;
}

bool WestonSession::tap(const QPoint &at)
{
    // at is in Weston's output coordinates; with the output at (10, 40), a tap at (100, 200) sends
    // "tap 110 240".
    const QPoint outer = at + m_output.topLeft();
    QString error;
    if (!m_outer.command(QStringLiteral("tap %1 %2").arg(outer.x()).arg(outer.y()), &error)) {
        qCWarning(lcWeston) << "tap at" << at << "failed:" << error;
        return false;
    }
    return true;
}

QImage WestonSession::screenshot() const
{
    return m_outer.screenshot(m_output);
}

bool WestonSession::saveScreenshot(const QString &path) const
{
    return m_outer.saveScreenshot(path, m_output);
}

QStringList WestonSession::clientOutput()
{
    if (m_weston) {
        // A trailing piece without a newline waits in m_partial for the next read. The list only
        // grows until the next start().
        m_partial += m_weston->readAll();
        int end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_clientOutput.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }
    return m_clientOutput;
}

bool WestonSession::waitForClientOutput(const QString &text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Any line seen since start() counts, including lines from before this call, and a match
        // consumes nothing.
        for (const QString &line : clientOutput()) {
            if (line.contains(text))
                return true;
        }
        if (clock.elapsed() > timeoutMs || !m_weston || m_weston->state() == QProcess::NotRunning) {
            qCWarning(lcWeston) << "nothing with" << text << "from Weston's clients";
            return false;
        }
        QSignalSpy output(m_weston, &QProcess::readyRead);
        output.wait(int(qBound<qint64>(1, timeoutMs - clock.elapsed(), 100)));
    }
}

QString WestonSession::westonLog() const
{
    // There is no directory, and so no log, before the first start().
    if (!m_dir)
        return QString();
    QFile log(m_dir->filePath(QStringLiteral("weston.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(log.readAll());
}

int WestonSession::inputMethodLaunches() const
{
    // Each "launching '<path>'" line in the log counts once.
    return westonLog().count(QStringLiteral("launching '%1'").arg(m_inputMethod));
}

qint64 WestonSession::westonPid() const
{
    return m_weston ? m_weston->processId() : 0;
}

qint64 WestonSession::inputMethodPid() const
{
    const qint64 parent = westonPid();
    if (parent == 0)
        return 0;
    // The launcher execs the program, so the child Weston started runs the
    // keyboard binary itself once it is up.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        bool numeric = false;
        const qint64 id = pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: comm may hold blanks, so count from ')'.
        const QByteArray text = stat.readAll();
        // For example "123 (a b) S 45 …" becomes "S 45 …" once cut after ") ", so field 1 is the
        // parent pid, 45.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest.at(1).toLongLong() != parent)
            continue;
        // An unreadable link gives an empty target, and that entry is skipped; the first matching
        // child is returned.
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (QFileInfo(exe).fileName() == QLatin1String("tovi_keyboard"))
            return id;
    }
    return 0;
}
