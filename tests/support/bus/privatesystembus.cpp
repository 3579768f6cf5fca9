/*
 * Starts a dbus-daemon serving the fixed system bus socket under /run/dbus. Before doing so, it
 * checks that this process is in a mount namespace different from its parent's and mounts a tmpfs
 * over /run/dbus there. start makes each step in turn and reports any failure through fail. fail
 * records the reason and calls stop, which ends the daemon and detaches the mount, so a failed
 * start leaves neither behind. hideSocket and restoreSocket rename the socket file aside and back.
 */
#include "privatesystembus.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString busDirectory = QStringLiteral("/run/dbus");
const QString hiddenSuffix = QStringLiteral(".hidden");

QString configFile(PrivateSystemBus::Config config)
{
    // ShortReplyTimeout selects the alternative file; every other value uses the normal
    // configuration.
    const QString name = config == PrivateSystemBus::Config::ShortReplyTimeout
        ? QStringLiteral("system-bus-short-reply.conf")
        : QStringLiteral("system-bus.conf");
    // The directory comes from a macro supplied by the build and is joined to the name at compile
    // time.
    return QStringLiteral(TOVI_BUS_CONFIG_DIR "/") + name;
}

// ctest starts us through unshare, which leaves its parent (ctest) in the
// namespace we came from; run from a shell, we share the shell's.
bool inPrivateMountNamespace()
{
    const QString ours = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/mnt"));
    const QString parents = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/mnt").arg(::getppid()));
    // If either link cannot be read, the namespace counts as not private, so start refuses rather
    // than mounting over a shared /run/dbus.
    return !ours.isEmpty() && !parents.isEmpty() && ours != parents;
}

// A test that crashes must not leave its bus behind: the daemon goes with
// the test process.
class DaemonProcess : public QProcess
{
protected:
    // This runs in the child after fork and before exec, so it applies to dbus-daemon itself,
    // which then gets SIGTERM when its parent goes away.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

} // namespace

// The daemon object is owned here and deleted in the destructor, after stop.
PrivateSystemBus::PrivateSystemBus()
    : daemon(new DaemonProcess)
    , mounted(false)
{
}

PrivateSystemBus::~PrivateSystemBus()
{
    // stop comes before delete so the daemon is ended and the mount detached while the object
    // still exists.
    stop();
    delete daemon;
}

QString PrivateSystemBus::address()
{
    return QStringLiteral("unix:path=") + socketPath();
}

QString PrivateSystemBus::socketPath()
{
    return busDirectory + QStringLiteral("/system_bus_socket");
}

QString PrivateSystemBus::errorString() const
{
    return problem;
}

bool PrivateSystemBus::fail(const QString &what)
{
    problem = what;
    // stop undoes only what start completed: the daemon's state guards termination and mounted
    // guards the unmount.
    stop();
    return false;
}

bool PrivateSystemBus::start(Config config)
{
    if (!inPrivateMountNamespace())
        return fail(QStringLiteral("not in a private mount namespace: run this test through ctest, or "
                                   "under 'unshare --mount --propagation private'"));

    if (!QDir().mkpath(busDirectory))
        return fail(QStringLiteral("cannot create ") + busDirectory);
    // Within this namespace the tmpfs hides whatever /run/dbus held before; mounted is set only
    // after success, so stop never unmounts a mount it did not make.
    if (::mount("tmpfs", "/run/dbus", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return fail(QStringLiteral("cannot mount a tmpfs on /run/dbus: ") + QString::fromLocal8Bit(std::strerror(errno)));
    mounted = true;

    // The client looks at /var/run/dbus; that must be the folder we own.
    if (QFileInfo(QStringLiteral("/var/run/dbus")).canonicalFilePath() != busDirectory)
        return fail(QStringLiteral("/var/run/dbus is not /run/dbus here"));

    // Qt's system bus, here and in the stand-in we start, is the default path.
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    daemon->setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps dbus-daemon as the process QProcess tracks, and --print-address=1 writes its
    // address on stdout, which the loop below waits for.
    daemon->setArguments({QStringLiteral("--config-file=") + configFile(config), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    daemon->setProcessChannelMode(QProcess::SeparateChannels);
    daemon->start();
    if (!daemon->waitForStarted(5000))
        return fail(QStringLiteral("cannot run dbus-daemon: ") + daemon->errorString());

    // The address is printed once the daemon listens.
    QDeadlineTimer deadline(10000);
    while (!daemon->canReadLine()) {
        // Each wait gets only what is left of the ten-second budget, so partial reads cannot
        // extend it; a failed wait, such as when the daemon exits, also ends start.
        if (deadline.hasExpired() || !daemon->waitForReadyRead(int(deadline.remainingTime())))
            return fail(QStringLiteral("dbus-daemon did not come up: ")
                        + QString::fromLocal8Bit(daemon->readAllStandardError()));
    }

    // This is the first use of systemBus, and with the variable unset it connects to the default
    // path, which is now the private socket.
    if (!QDBusConnection::systemBus().isConnected())
        return fail(QStringLiteral("cannot connect to the private bus: ")
                    + QDBusConnection::systemBus().lastError().message());
    return true;
}

void PrivateSystemBus::stop()
{
    if (daemon->state() != QProcess::NotRunning) {
        // SIGTERM first; SIGKILL only if the daemon is still running three seconds later.
        daemon->terminate();
        if (!daemon->waitForFinished(3000)) {
            daemon->kill();
            daemon->waitForFinished(3000);
        }
    }
    // MNT_DETACH lets the unmount go ahead even while the socket or other files under it are still
    // in use.
    if (mounted) {
        ::umount2("/run/dbus", MNT_DETACH);
        mounted = false;
    }
}

bool PrivateSystemBus::hideSocket()
{
    // Renaming within the tmpfs keeps the listening socket alive while new connections find no
    // file. Both methods return false if the source name is missing, for example when hiding
    // twice.
    return QFile::rename(socketPath(), socketPath() + hiddenSuffix);
}

bool PrivateSystemBus::restoreSocket()
{
    return QFile::rename(socketPath() + hiddenSuffix, socketPath());
}
