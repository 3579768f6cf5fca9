// tovi-bench-peers: the keyboard beside the on-screen keyboards Debian
// ships for wlroots compositors (squeekboard, wvkbd), each in turn the
// keyboard of a fresh sway 1.7 nested in the test compositor, with the same
// GTK 3 entry (zenity) as the application and the subjects interleaved run
// by run; with --kwin, beside maliit-keyboard, each in turn the input
// method KWin 5.27 starts, nested the same way, with the test's text client
// (its fields touched: KWin shows an input method for a touch). Not a test: it prints figures. bench/run --peers runs it in a
// private mount namespace, where it starts its own system bus and the
// stand-in service.
//
// Every subject is a black box: what it does is read from the protocol log
// libwayland writes for it and for the application (WAYLAND_DEBUG, one
// clock for both), and from /proc.
// - key: from the pointer event that types (the last button event the
//   keyboard received before the text reached the application: a release
//   or a press) to the text at the application (text-input's
//   commit_string, or a key event for a keyboard that types keys);
// - show: from the activation reaching the keyboard (the done that
//   completes it) to its first frame committed after it;
// - start-up: from the launch, with a field already focused, to the
//   keyboard's first frame;
// - memory: Private_Dirty and Pss of /proc/PID/smaps_rollup;
// - CPU per key: the process's user and system time over the keys, divided
//   by their number;
// - idle wake-ups: context switches of all its threads over a quiet
//   interval, per second.
// Latencies come from a pass with the protocol log on; memory, CPU and
// wake-ups from a second pass without it (the log costs CPU).

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "swaysession.h"
#include "testcompositor.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <ctime>
#include <csignal>
#include <unistd.h>

namespace {

// Prints the reason after the program's name on stderr and exits with status 1. Every failed setup
// step in either pass ends the whole program here, so the figures of runs already done are never
// printed.
void fail(const QString &why)
{
    fprintf(stderr, "tovi-bench-peers: %s\n", qPrintable(why));
    exit(1);
}

// Stamps each note with the UTC wall-clock time as hh:mm:ss and writes it to stderr. Progress and
// missed keys go there, so stdout carries only the report.
void note(const QString &what)
{
    fprintf(stderr, "[%s] %s\n", qPrintable(QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss"))),
            qPrintable(what));
}

// libwayland's debug stamp: microseconds of CLOCK_REALTIME in 32 bits, as ms.
double stampNow()
{
    // Takes microseconds since the epoch in 64 bits, then keeps the low 32 bits, as libwayland
    // does. A launch time taken here can then be compared with stamps parsed from a protocol log.
    // The value wraps every 2^32 µs, about 4294.967 s.
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const quint32 us = quint32(quint64(ts.tv_sec) * 1000000u + quint64(ts.tv_nsec) / 1000u);
    return us / 1000.0;
}

// Difference on that wrapping clock, in ms. A jump of more than half a wrap is taken as a wrap.
// Example: from 4294967.000 to 0.200 gives d = -4294966.8, below -2147483.648, so a wrap of
// 4294967.296 is added and the result is 0.496 ms. Real intervals must stay under half a wrap,
// about 35.8 minutes.
double elapsed(double from, double to)
{
    const double wrap = 4294967296.0 / 1000.0;
    double d = to - from;
    if (d < -wrap / 2)
        d += wrap;
    else if (d > wrap / 2)
        d -= wrap;
    return d;
}

const QRegularExpression stamped(QStringLiteral("^\\[\\s*(\\d+)\\.(\\d+)\\]\\s+(.*)$"));

// One stamped log line: its time in ms on stampNow's scale, and its text without the stamp.
struct Stamp
{
    double ms;
    QString message;
};

// A log file read as it grows, stamped lines kept.
class LogTail
{
public:
    // With no path, lines() cannot open a file and returns an empty list.
    explicit LogTail(const QString &path = QString()) : m_path(path) {}
    QString path() const { return m_path; }
    // Resets the offset, the unfinished bytes and the kept lines. A tail pointed at a new file
    // then neither keeps old lines nor starts reading at the old file's offset.
    void setPath(const QString &path) { m_path = path; m_offset = 0; m_partial.clear(); m_lines.clear(); }
    // Each call reads only the bytes past m_offset and appends each complete stamped line. A last
    // line without its newline waits in m_partial for a later call. Lines without a stamp, such as
    // a program's own output, are dropped. The reference returned is refreshed by the next call,
    // so polling loops call this each time round.
    const QVector<Stamp> &lines()
    {
        QFile file(m_path);
        // A file that does not exist yet, or has no new bytes, leaves the lines kept so far
        // unchanged.
        if (file.open(QIODevice::ReadOnly) && file.size() > m_offset) {
            file.seek(m_offset);
            const QByteArray more = file.readAll();
            m_offset += more.size();
            m_partial += more;
            int end;
            while ((end = m_partial.indexOf('\n')) >= 0) {
                // Bytes are decoded only once a whole line is there, so a UTF-8 character split
                // between two reads is not broken.
                const QString line = QString::fromUtf8(m_partial.left(end));
                m_partial.remove(0, end + 1);
                const QRegularExpressionMatch match = stamped.match(line);
                if (match.hasMatch())
                    m_lines.append({match.captured(1).toDouble() + match.captured(2).toDouble() / 1000.0,
                                    match.captured(3)});
            }
        }
        return m_lines;
    }

private:
    // m_offset counts the bytes consumed, m_partial holds the unterminated tail, and m_lines holds
    // every stamped line since the last setPath.
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_partial;
    QVector<Stamp> m_lines;
};

// Text reaching the GTK entry: from an input method, or as a key press.
bool isText(const QString &message)
{
    // Counts events the client received: a text-input v3 or v1 commit_string, or a wl_keyboard key
    // whose last argument is 1, a press. Releases are left out so a key typed as key events counts
    // once. Requests start with "-> " in the log and cannot match these prefixes.
    return ((message.startsWith(QLatin1String("zwp_text_input_v3@")) || message.startsWith(QLatin1String("zwp_text_input_v1@")))
            && message.contains(QLatin1String(".commit_string(")))
           || (message.startsWith(QLatin1String("wl_keyboard@")) && message.contains(QLatin1String(".key("))
               && message.endsWith(QLatin1String(", 1)")));
}

// Counts from index from. typeKey compares this count before and after a tap.
int countText(const QVector<Stamp> &log, int from = 0)
{
    int n = 0;
    for (int i = from; i < log.size(); ++i)
        n += isText(log.at(i).message);
    return n;
}

bool isFrame(const QVector<Stamp> &log, int i)
{
    // A buffer attached, then its surface committed.
    if (!log.at(i).message.startsWith(QLatin1String("-> wl_surface@"))
        || !log.at(i).message.endsWith(QLatin1String(".commit()")))
        return false;
    // The text before the first '.', e.g. "-> wl_surface@12", keeps the arrow, so the prefix
    // checks below match only requests the keyboard sent.
    const QString surface = log.at(i).message.section(QLatin1Char('.'), 0, 0);
    for (int j = i - 1; j >= 0 && j >= i - 40; --j) {
        const QString &m = log.at(j).message;
        if (m.startsWith(surface + QLatin1String(".attach(wl_buffer@")))
            return true;
        if (m.startsWith(surface + QLatin1String(".commit()")))
            return false;
    }
    return false;
}

// One reading of a process under /proc. Sizes are in MB, CPU in ms, and context switches are kept
// per thread.
struct ProcFigures
{
    // Stays false when smaps_rollup cannot be read, as when the process has ended; the other
    // fields then stay zero.
    bool valid = false;
    double privateDirtyMb = 0;
    double pssMb = 0;
    double cpuMs = 0;        // user + system, all threads, the dead ones too
    QMap<QString, qint64> switches; // voluntary and not, by thread id
};

// Context switches from one reading to a later one: threads alive at the
// later one, from zero where they were not there yet.
qint64 switchesBetween(const ProcFigures &from, const ProcFigures &to)
{
    // Sums over the threads of the later reading, with value() giving 0 for a thread that was new.
    // Threads that ended in between add nothing. Example: from {100: 50} and to {100: 80, 105: 7}
    // gives 30 + 7 = 37.
    qint64 sum = 0;
    for (auto it = to.switches.begin(); it != to.switches.end(); ++it)
        sum += it.value() - from.switches.value(it.key());
    return sum;
}

// Returns the first number after "name:" on the line that starts with it. Example: "Pss:   12345
// kB" gives 12345. The colon must follow the name directly, so "Pss" does not match "Pss_Anon:". A
// missing field gives 0.
qint64 field(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return 0;
}

// An unreadable or missing file gives an empty array, which callers take as absent.
QByteArray slurp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty smaps_rollup gives an invalid reading. Otherwise memory, CPU and each thread's switches
// are filled in.
ProcFigures readProc(qint64 pid)
{
    ProcFigures f;
    const QString dir = QStringLiteral("/proc/%1").arg(pid);
    const QByteArray rollup = slurp(dir + QStringLiteral("/smaps_rollup"));
    if (rollup.isEmpty())
        return f;
    // smaps_rollup reports kB; dividing by 1024 gives MB.
    f.privateDirtyMb = field(rollup, "Private_Dirty") / 1024.0;
    f.pssMb = field(rollup, "Pss") / 1024.0;
    // "pid (comm) state ..." : utime and stime are fields 14 and 15.
    const QByteArray stat = slurp(dir + QStringLiteral("/stat"));
    // Splitting after the last ')' plus the following space keeps a command name with spaces or
    // parentheses from shifting fields. The list starts at field 3, the state, so indexes 11 and
    // 12 are fields 14 and 15.
    const QList<QByteArray> after = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Clock ticks to ms: at 100 ticks per second a tick is 10 ms.
    const double tick = 1000.0 / sysconf(_SC_CLK_TCK);
    f.cpuMs = (after.value(11).toLongLong() + after.value(12).toLongLong()) * tick;
    // A thread that ends between the listing and the read gives an empty status, and so 0
    // switches.
    for (const QString &task : QDir(dir + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = slurp(dir + QStringLiteral("/task/") + task + QStringLiteral("/status"));
        f.switches[task] = field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
    }
    // Set only after smaps_rollup was read; the stat and status reads do not affect it.
    f.valid = true;
    return f;
}

enum class Kind { Tovi, Squeekboard, Wvkbd, Maliit };

struct Subject
{
    // Selects how the keyboard is started, where its keys lie and which tables it belongs to.
    Kind kind;
    QString name;
    // True for wvkbd: it draws no new frame when a field is focused, so show figures and the
    // hidden idle interval are skipped.
    bool alwaysShown;
};

const QVector<Subject> swaySubjects{{Kind::Tovi, QStringLiteral("tovi_keyboard"), false},
                                    {Kind::Squeekboard, QStringLiteral("squeekboard"), false},
                                    {Kind::Wvkbd, QStringLiteral("wvkbd"), true}};
const QVector<Subject> kwinSubjects{{Kind::Tovi, QStringLiteral("tovi_keyboard"), false},
                                    {Kind::Maliit, QStringLiteral("maliit-keyboard"), false}};

// Defaults; main replaces every number with the command-line value, at least 1.
struct Options
{
    int runs = 2;
    int keys = 500;
    int shows = 10;
    int idleSeconds = 10;
    QString shotDir;
    bool kwin = false;
};

// One subject's figures over all runs.
struct Results
{
    QVector<double> key;
    // These two counts split the key samples by whether the pointer or touch event before the text
    // was a press or a release.
    int typedOnPress = 0;
    int typedOnRelease = 0;
    QVector<double> show;
    QVector<double> startup;
    QVector<double> dirtyStart, dirtyShown, dirtyKeys;
    QVector<double> pssStart, pssShown, pssKeys;
    QVector<double> cpuPerKey;
    QVector<double> idleHidden, idleShown;
};

// Each pass builds its own Session, with fresh compositors and logs, and stops it before
// analysing. Only m_dir and its files outlive a pass.
class Bench
{
public:
    // The keyfile goes under m_dir/config. startKeyboard points squeekboard's XDG_CONFIG_HOME
    // there, with GSETTINGS_BACKEND=keyfile, so the setting is read from this file. home serves as
    // HOME for squeekboard and KWin.
    Bench(const Options &options, const KeyMap &keys) : m_options(options), m_keys(keys)
    {
        if (!m_dir.isValid())
            fail(QStringLiteral("no temporary folder"));
        // squeekboard shows only where GNOME's setting for an on-screen
        // keyboard is on: GLib's keyfile backend carries it.
        const QString settings = m_dir.filePath(QStringLiteral("config/glib-2.0/settings"));
        QDir().mkpath(settings);
        QFile keyfile(settings + QStringLiteral("/keyfile"));
        if (keyfile.open(QIODevice::WriteOnly))
            keyfile.write("[org/gnome/desktop/a11y/applications]\nscreen-keyboard-enabled=true\n");
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
    }

    void latencyPass(const Subject &subject, int run, Results &results);
    void resourcePass(const Subject &subject, int run, Results &results);

private:
    // All processes of one pass. client points at the entry SwaySession started; closeField only
    // terminates it and forgets it.
    struct Session
    {
        TestCompositor outer;
        std::unique_ptr<SwaySession> sway;
        // On KWin: KWin starts the keyboard (through a script that notes
        // its process id and keeps its log), the text client is ours.
        QProcess kwin;
        QProcess textClient;
        QString pidFile;
        QString clientOutput;
        QProcess keyboard;
        QProcess sessionBus;
        QString keyboardLogPath;
        LogTail keyboardLog;
        LogTail clientLog;
        QProcess *client = nullptr;
    };

    bool startSession(Session &s, const QString &tag);
    bool startKeyboard(Session &s, const Subject &subject, bool protocolLog, double *launchedAt);
    bool startKwin(Session &s, const Subject &subject, bool protocolLog, double *launchedAt);
    void stopSession(Session &s);
    bool openField(Session &s);
    bool openKwinField(Session &s);
    void closeField(Session &s);
    QPoint keyPoint(const Subject &subject, int i) const;
    qint64 keyboardPid(Session &s);
    bool tap(Session &s, const QPoint &at);
    bool typeKey(Session &s, const Subject &subject, int i);

    Options m_options;
    KeyMap m_keys;
    QTemporaryDir m_dir;
};

// The log is named by tag and removed first, so a LogTail never reads lines of an earlier pass. On
// KWin only the outer compositor starts here, and KWin itself starts in startKeyboard. On sway the
// nested sway starts at once, and the clients' log lies beside its runtime folder.
bool Bench::startSession(Session &s, const QString &tag)
{
    s.keyboardLogPath = m_dir.filePath(tag + QStringLiteral(".log"));
    QFile::remove(s.keyboardLogPath);
    s.keyboardLog.setPath(s.keyboardLogPath);
    if (m_options.kwin) {
        // KWin's output is the test compositor's whole screen.
        if (!s.outer.start(QSize(SwaySession::OutputWidth, SwaySession::OutputHeight)))
            return false;
        const QString clientLog = m_dir.filePath(tag + QStringLiteral("-client.log"));
        QFile::remove(clientLog);
        s.clientLog.setPath(clientLog);
        s.clientOutput = m_dir.filePath(tag + QStringLiteral("-client.out"));
        s.pidFile = m_dir.filePath(tag + QStringLiteral(".pid"));
        QFile::remove(s.pidFile);
        return true;
    }
    if (!s.outer.start(QSize(1024, 600)))
        return false;
    s.sway = std::make_unique<SwaySession>(s.outer);
    if (!s.sway->start()) {
        note(QStringLiteral("sway did not start: ") + s.sway->log());
        return false;
    }
    s.clientLog.setPath(s.sway->runtimeDir() + QStringLiteral("/../clients.log"));
    return true;
}

// KWin 5.27 as a window of the test compositor, its input method the
// keyboard: KWin starts it by path, with KWin's environment. The test
// compositor's taps reach KWin as touches.
bool Bench::startKwin(Session &s, const Subject &subject, bool protocolLog, double *launchedAt)
{
    // The packaged kwin_wayland carries a file capability that a container
    // may refuse; a copy without it runs.
    const QString kwin = m_dir.filePath(QStringLiteral("kwin_wayland"));
    // The copy is made once per temporary folder and reused by later passes.
    if (!QFile::exists(kwin) && !QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin))
        return false;
    QFile::setPermissions(kwin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // tovi's input panel is taken from the folder of the keyboard binary.
    const QString program = subject.kind == Kind::Tovi
                                ? QFileInfo(SwaySession::keyboardPath()).path() + QStringLiteral("/tovi_keyboard_input_panel")
                                : QStringLiteral("/usr/bin/maliit-keyboard");
    const QString script = m_dir.filePath(QStringLiteral("inputmethod-%1").arg(subject.name));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The script writes its own PID ($$) to the PID file and then execs the keyboard. exec keeps
    // that PID, so it is the keyboard's. Output is appended to the keyboard log. The WAYLAND_DEBUG
    // export is written only for the latency pass.
    file.write(QStringLiteral("#!/bin/sh\necho $$ >'%1'\n%2exec '%3' >>'%4' 2>&1\n")
                   .arg(s.pidFile, protocolLog ? QStringLiteral("WAYLAND_DEBUG=1; export WAYLAND_DEBUG\n") : QString(),
                        program, s.keyboardLogPath)
                   .toUtf8());
    file.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // --print-address=1 writes the bus address to stdout. waitForReadyRead waits for it, and
    // readLine below takes it.
    s.sessionBus.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!s.sessionBus.waitForReadyRead(5000))
        return false;
    QProcessEnvironment env = s.outer.clientEnvironment();
    // These are removed so KWin does not take the outer client's Qt platform, input module or
    // control settings. WAYLAND_DEBUG is also removed so only the script turns on the keyboard's
    // protocol log.
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "TOVI_COMPOSITOR_CONTROL", "WAYLAND_DEBUG"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(s.sessionBus.readLine().trimmed()));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("kwin-config")));
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=false"));
    s.kwin.setProcessEnvironment(env);
    s.kwin.setProcessChannelMode(QProcess::MergedChannels);
    s.kwin.setStandardOutputFile(m_dir.filePath(QStringLiteral("kwin.log")));
    // Taken just before start, on stampNow's clock. latencyPass passes nullptr on KWin, so no
    // start-up figure is taken there.
    if (launchedAt)
        *launchedAt = stampNow();
    // --socket kwin names KWin's display; openKwinField connects the text client with
    // WAYLAND_DISPLAY=kwin.
    s.kwin.start(kwin, {QStringLiteral("--wayland-display"), s.outer.waylandDisplay(), QStringLiteral("--socket"),
                        QStringLiteral("kwin"), QStringLiteral("--width"), QString::number(SwaySession::OutputWidth),
                        QStringLiteral("--height"), QString::number(SwaySession::OutputHeight),
                        QStringLiteral("--no-lockscreen"), QStringLiteral("--no-global-shortcuts"),
                        QStringLiteral("--no-kactivities"), QStringLiteral("--inputmethod"), script});
    if (!s.kwin.waitForStarted(5000))
        return false;
    // Waits up to 30 s for the PID file to hold a positive number, which shows KWin has run the
    // script.
    return QTest::qWaitFor([&] { return keyboardPid(s) > 0; }, 30000);
}

// On sway this is the QProcess's PID. On KWin it comes from the PID file, and is 0 while that file
// is missing or empty.
qint64 Bench::keyboardPid(Session &s)
{
    if (!m_options.kwin)
        return s.keyboard.processId();
    return slurp(s.pidFile).trimmed().toLongLong();
}

// On sway SwaySession taps. On KWin the outer compositor's "tap x y" command reaches KWin as a
// touch.
bool Bench::tap(Session &s, const QPoint &at)
{
    if (!m_options.kwin)
        return s.sway->tap(at);
    return s.outer.command(QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y()));
}

// On sway the keyboard runs as our QProcess under sway's keyboard environment. The extra variables
// are merged into it by keyboardEnvironment.
bool Bench::startKeyboard(Session &s, const Subject &subject, bool protocolLog, double *launchedAt)
{
    if (m_options.kwin)
        return startKwin(s, subject, protocolLog, launchedAt);
    QProcessEnvironment extra;
    if (protocolLog)
        extra.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    // The keyboard logs what it would log in a session, no debug lines.
    extra.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=false"));
    QProcessEnvironment env = s.sway->keyboardEnvironment(extra);
    QString program;
    QStringList args;
    switch (subject.kind) {
    case Kind::Tovi:
        program = SwaySession::keyboardPath();
        break;
    // squeekboard gets its own session bus, and GLib settings read from the keyfile written in the
    // constructor.
    case Kind::Squeekboard: {
        s.sessionBus.start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!s.sessionBus.waitForReadyRead(5000))
            return false;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(s.sessionBus.readLine().trimmed()));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        program = QStringLiteral("squeekboard");
        break;
    }
    case Kind::Wvkbd:
        // The same height as the keyboard's keys, in both orientations.
        program = QStringLiteral("wvkbd-mobintl");
        args << QStringLiteral("-H") << QString::number(int(m_keys.keyboard().height())) << QStringLiteral("-L")
             << QString::number(int(m_keys.keyboard().height()));
        break;
    case Kind::Maliit:
        // Only kwinSubjects holds Maliit, and on KWin the call returned above. Reaching this line
        // makes the caller fail the run.
        return false; // only KWin starts it
    }
    s.keyboard.setProcessEnvironment(env);
    s.keyboard.setProcessChannelMode(QProcess::MergedChannels);
    // stdout and stderr both go to the keyboard log, so libwayland's debug lines land where
    // keyboardLog reads them.
    s.keyboard.setStandardOutputFile(s.keyboardLogPath);
    if (launchedAt)
        *launchedAt = stampNow();
    s.keyboard.start(program, args);
    return s.keyboard.waitForStarted(5000);
}

// Stops in order: the field, the keyboard, KWin, any input method left from the PID file, the
// session bus, sway, then the outer compositor. Each process gets terminate and then kill if it
// outlasts its wait.
void Bench::stopSession(Session &s)
{
    closeField(s);
    if (s.keyboard.state() != QProcess::NotRunning) {
        s.keyboard.terminate();
        if (!s.keyboard.waitForFinished(5000))
            s.keyboard.kill();
        s.keyboard.waitForFinished(3000);
    }
    if (s.kwin.state() != QProcess::NotRunning) {
        s.kwin.terminate();
        if (!s.kwin.waitForFinished(10000))
            s.kwin.kill();
        s.kwin.waitForFinished(3000);
    }
    // On sway pidFile is empty, slurp gives nothing and the PID is 0, so no signal is sent.
    if (const qint64 pid = slurp(s.pidFile).trimmed().toLongLong())
        ::kill(pid_t(pid), SIGTERM); // KWin's child, should it outlive KWin
    if (s.sessionBus.state() != QProcess::NotRunning) {
        s.sessionBus.terminate();
        s.sessionBus.waitForFinished(3000);
    }
    if (s.sway)
        s.sway->stop();
    // Destroys the SwaySession after stopping it, so the next session starts a new one.
    s.sway.reset();
    s.outer.stop();
}

// A GTK entry, focused: its window is the only one, and takes the focus.
// sway tells it of text input only once an input method is there.
bool Bench::openField(Session &s)
{
    if (m_options.kwin)
        return openKwinField(s);
    QProcessEnvironment debug;
    debug.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    const int before = s.clientLog.lines().size();
    s.client = s.sway->startClient(QStringLiteral("zenity"), {QStringLiteral("--entry")}, debug);
    auto enabled = [&] {
        const QVector<Stamp> &log = s.clientLog.lines();
        for (int i = before; i < log.size(); ++i) {
            if (log.at(i).message.startsWith(QLatin1String("wl_keyboard@"))
                && log.at(i).message.contains(QLatin1String(".enter(")))
                return true;
        }
        return false;
    };
    if (QTest::qWaitFor(enabled, 15000))
        return true;
    return false;
}

// The test's text client, one of its fields touched: KWin shows its input
// method for a field touched, not for one clicked.
bool Bench::openKwinField(Session &s)
{
    // stdout is truncated at each start, so the field geometry and "left enter" checked below come
    // from this client alone. stderr, the protocol log, is appended, so earlier lines and counts
    // in clientLog stay valid.
    QProcessEnvironment env = s.outer.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kwin"));
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    s.textClient.setProcessEnvironment(env);
    s.textClient.setStandardOutputFile(s.clientOutput, QIODevice::Truncate);
    s.textClient.setStandardErrorFile(s.clientLog.path(), QIODevice::Append);
    s.textClient.start(QStringLiteral(TOVI_BENCH_TEXTCLIENT), QStringList());
    QStringList geometry;
    // Polls the whole output each time; the last "field left" line wins. Six words are needed, for
    // indexes 2 to 5.
    auto placed = [&] {
        // "field left <x> <y> <w> <h>"
        for (const QByteArray &line : slurp(s.clientOutput).split('\n')) {
            if (line.startsWith("field left "))
                geometry = QString::fromUtf8(line).split(QLatin1Char(' '));
        }
        return geometry.size() >= 6;
    };
    if (!QTest::qWaitFor(placed, 15000))
        return false;
    QTest::qWait(300);
    // Centre of the field. Example: "field left 10 40 300 30" gives (10 + 150, 40 + 15) = (160,
    // 55).
    const QPoint centre(geometry.at(2).toInt() + geometry.at(4).toInt() / 2,
                        geometry.at(3).toInt() + geometry.at(5).toInt() / 2);
    if (!tap(s, centre))
        return false;
    // The field counts as focused once the client prints "left enter", within 10 s.
    return QTest::qWaitFor([&] { return slurp(s.clientOutput).contains("left enter"); }, 10000);
}

// Either the KWin text client or the entry sway started is ended. Clearing client lets the next
// openField start a fresh entry and makes a second call from stopSession do nothing.
void Bench::closeField(Session &s)
{
    if (s.textClient.state() != QProcess::NotRunning) {
        s.textClient.terminate();
        s.textClient.waitForFinished(5000);
    }
    if (!s.client)
        return;
    if (s.client->state() != QProcess::NotRunning) {
        s.client->terminate();
        s.client->waitForFinished(5000);
    }
    s.client = nullptr;
}

// Where squeekboard's and wvkbd's letters are on sway's 800x480 output,
// read off their screenshots (--screenshots).
const QMap<QString, QPoint> squeekboardKeys{{QStringLiteral("g"), QPoint(400, 330)},
                                             {QStringLiteral("h"), QPoint(480, 330)},
                                             {QStringLiteral("j"), QPoint(560, 330)},
                                             {QStringLiteral("t"), QPoint(360, 270)},
                                             {QStringLiteral("y"), QPoint(440, 270)}};
// Letters missing from these maps give QPoint(0, 0); keyPoint asks only for g, h, j, t and y.
const QMap<QString, QPoint> wvkbdKeys{{QStringLiteral("g"), QPoint(419, 374)},
                                       {QStringLiteral("h"), QPoint(496, 374)},
                                       {QStringLiteral("j"), QPoint(572, 374)},
                                       {QStringLiteral("t"), QPoint(381, 333)},
                                       {QStringLiteral("y"), QPoint(458, 333)}};

// maliit-keyboard's on KWin's 800x480 output.
const QMap<QString, QPoint> maliitKeys{{QStringLiteral("g"), QPoint(400, 364)},
                                       {QStringLiteral("h"), QPoint(480, 364)},
                                       {QStringLiteral("j"), QPoint(560, 364)},
                                       {QStringLiteral("t"), QPoint(360, 320)},
                                       {QStringLiteral("y"), QPoint(440, 320)}};

// Letter keys in the middle of each keyboard's letter rows, as each one
// lays them out on sway's 800x480 output.
QPoint Bench::keyPoint(const Subject &subject, int i) const
{
    // The five letters repeat by index. Example: i = 7 gives 7 % 5 = 2, so "j".
    static const QStringList letters{QStringLiteral("g"), QStringLiteral("h"), QStringLiteral("j"),
                                     QStringLiteral("t"), QStringLiteral("y")};
    const QString letter = letters.at(i % letters.size());
    switch (subject.kind) {
    case Kind::Tovi: {
        // KeyMap gives centres within the keyboard window. Adding the output height minus the
        // window height places the window at the bottom edge. The same point is used on KWin.
        const int top = SwaySession::OutputHeight - m_keys.window().height();
        return (m_keys.centre(letter) + QPointF(0, top)).toPoint();
    }
    case Kind::Squeekboard:
        return squeekboardKeys.value(letter);
    case Kind::Wvkbd:
        return wvkbdKeys.value(letter);
    case Kind::Maliit:
        return maliitKeys.value(letter);
    }
    return QPoint();
}

// Counts the text lines before the tap, then waits up to 3 s for the count to grow. It returns
// false when the tap fails or no text arrives.
bool Bench::typeKey(Session &s, const Subject &subject, int i)
{
    const int before = countText(s.clientLog.lines());
    if (!tap(s, keyPoint(subject, i)))
        return false;
    return QTest::qWaitFor([&] { return countText(s.clientLog.lines()) > before; }, 3000);
}

} // namespace

namespace {

// Works on a sorted copy, taking index int(p·n) clamped to the last. Example: n = 10 gives index 5
// for p = 0.5, the upper middle value, and index 9 for p = 0.9. Empty gives -1, which callers
// treat as no figure.
double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.at(qMin(v.size() - 1, int(p * v.size())));
}

void Bench::latencyPass(const Subject &subject, int run, Results &results)
{
    note(QStringLiteral("%1, run %2: key and show latency").arg(subject.name).arg(run + 1));
    Session s;
    if (!startSession(s, QStringLiteral("latency-%1-%2").arg(subject.name).arg(run)))
        fail(QStringLiteral("no sway session"));
    int startFrame = -1;
    // Finds the first frame at or after from in the keyboard log and returns its index through at.
    auto framed = [&](int from, int *at) {
        const QVector<Stamp> &log = s.keyboardLog.lines();
        for (int i = from; i < log.size(); ++i) {
            if (isFrame(log, i)) {
                *at = i;
                return true;
            }
        }
        return false;
    };
    // On KWin the keyboard starts with no field and no launch time, so no start-up figure is
    // taken. The 3 s pause lets it settle.
    if (m_options.kwin) {
        // KWin starts its input method itself, before any field.
        if (!startKeyboard(s, subject, true, nullptr))
            fail(QStringLiteral("%1 did not start").arg(subject.name));
        QTest::qWait(3000);
    } else {
        // On sway the field is focused first, so start-up runs from launch to the first frame with
        // a field already there.
        if (!openField(s))
            fail(QStringLiteral("the GTK entry did not take the focus"));
        QTest::qWait(300);
        double launchedAt = 0;
        if (!startKeyboard(s, subject, true, &launchedAt))
            fail(QStringLiteral("%1 did not start").arg(subject.name));
        if (!QTest::qWaitFor([&] { return framed(0, &startFrame); }, 30000))
            fail(QStringLiteral("%1 drew nothing with a field focused").arg(subject.name));
        // Both ends are on the same 32-bit realtime clock: launchedAt from stampNow, the frame
        // from the log stamp.
        results.startup.append(elapsed(launchedAt, s.keyboardLog.lines().at(startFrame).ms));
        QTest::qWait(1000);
        if (!m_options.shotDir.isEmpty())
            s.sway->saveScreenshot(QStringLiteral("%1/%2.png").arg(m_options.shotDir, subject.name));
        // The field is closed, so the show loop starts each time from a hidden keyboard.
        closeField(s);
        QTest::qWait(500);
    }

    // Lines before these indexes belong to start-up and are left out of the show and key analysis.
    const int firstShowLine = s.keyboardLog.lines().size();
    const int firstKeyLine = s.clientLog.lines().size();
    // Keys are spread over the shows, at least one per show. Integer division drops the remainder,
    // e.g. 505 keys over 10 shows gives 50 per show, 500 in all.
    const int perShow = qMax(1, m_options.keys / m_options.shows);
    int typed = 0;
    for (int show = 0; show < m_options.shows; ++show) {
        const int mark = s.keyboardLog.lines().size();
        if (!openField(s))
            fail(QStringLiteral("the GTK entry did not take the focus"));
        int frame = -1;
        // An always-shown keyboard draws no new frame, so it is not waited for.
        if (!subject.alwaysShown && !QTest::qWaitFor([&] { return framed(mark, &frame); }, 10000))
            note(QStringLiteral("%1 drew no frame for show %2").arg(subject.name).arg(show + 1));
        QTest::qWait(300);
        // KWin's screenshot is taken on the first show only, once the keyboard has had 300 ms to
        // draw.
        if (show == 0 && m_options.kwin && !m_options.shotDir.isEmpty())
            s.outer.saveScreenshot(QStringLiteral("%1/kwin-%2.png").arg(m_options.shotDir, subject.name));
        for (int k = 0; k < perShow; ++k, ++typed) {
            if (!typeKey(s, subject, typed))
                note(QStringLiteral("%1: no text for key %2").arg(subject.name).arg(typed + 1));
        }
        closeField(s);
        QTest::qWait(400);
    }
    // The logs are copied before stopSession, so the analysis below uses the lines read up to this
    // point.
    const QVector<Stamp> keyboardLog = s.keyboardLog.lines();
    const QVector<Stamp> clientLog = s.clientLog.lines();
    stopSession(s);

    // Shows: the done completing an activation, then the first frame.
    bool activating = false;
    double activatedAt = -1;
    // For input-method v2 the activate only arms; the done after it stamps the time. v1's activate
    // stamps at once. The first frame after a stamp gives one sample and clears it. A v2
    // deactivate drops a pending show. Example: done at 100.2 and frame at 116.7 give 16.5 ms.
    for (int i = firstShowLine; i < keyboardLog.size(); ++i) {
        const QString &m = keyboardLog.at(i).message;
        if (m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".activate(")))
            activating = true;
        else if (m.startsWith(QLatin1String("zwp_input_method_v1@")) && m.contains(QLatin1String(".activate(")))
            activatedAt = keyboardLog.at(i).ms; // v1: one event
        else if (activating && m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".done(")))
            activatedAt = keyboardLog.at(i).ms, activating = false;
        else if (activatedAt >= 0 && isFrame(keyboardLog, i)) {
            if (!subject.alwaysShown)
                results.show.append(elapsed(activatedAt, keyboardLog.at(i).ms));
            activatedAt = -1;
        } else if (m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".deactivate(")))
            activating = false, activatedAt = -1;
    }
    // Keys: each text at the application, from the last button event the
    // keyboard had before it.
    int k = 0;
    double lastText = -1;
    // k carries over from text to text, so the keyboard log is walked once, in time order. Each
    // text takes the last pointer button or touch down/up the keyboard had at or before it. A text
    // with no new button since the previous text, e.g. a second commit from one tap, gives no
    // sample.
    for (int i = firstKeyLine; i < clientLog.size(); ++i) {
        if (!isText(clientLog.at(i).message))
            continue;
        const double at = clientLog.at(i).ms;
        int button = -1;
        for (; k < keyboardLog.size() && elapsed(keyboardLog.at(k).ms, at) >= 0; ++k) {
            const QString &m = keyboardLog.at(k).message;
            if ((m.startsWith(QLatin1String("wl_pointer@")) && m.contains(QLatin1String(".button(")))
                || (m.startsWith(QLatin1String("wl_touch@"))
                    && (m.contains(QLatin1String(".down(")) || m.contains(QLatin1String(".up(")))))
                button = k;
        }
        // Example: a release at 500.0 and a commit_string at 512.3 give 12.3 ms, counted as typed
        // on release.
        if (button >= 0 && (lastText < 0 || elapsed(lastText, keyboardLog.at(button).ms) > 0)) {
            results.key.append(elapsed(keyboardLog.at(button).ms, at));
            const QString &m = keyboardLog.at(button).message;
            // A touch down, or a pointer button whose last argument is 1, is a press; anything
            // else is a release.
            if (m.contains(QLatin1String(".down(")) || (m.contains(QLatin1String(".button(")) && m.endsWith(QLatin1String(", 1)"))))
                ++results.typedOnPress;
            else
                ++results.typedOnRelease;
        }
        lastText = at;
    }
}

// Readings are taken 3 s after start, after a hidden idle interval, 1.5 s after the field opens,
// after a shown idle interval, right after the keys, and 1 s later. The keyboard runs without its
// protocol log, but the entry keeps its log so typed text can be counted.
void Bench::resourcePass(const Subject &subject, int run, Results &results)
{
    note(QStringLiteral("%1, run %2: memory, CPU and wake-ups").arg(subject.name).arg(run + 1));
    Session s;
    if (!startSession(s, QStringLiteral("resources-%1-%2").arg(subject.name).arg(run)))
        fail(QStringLiteral("no sway session"));
    if (!startKeyboard(s, subject, false, nullptr))
        fail(QStringLiteral("%1 did not start").arg(subject.name));
    const qint64 pid = keyboardPid(s);
    QTest::qWait(3000);
    const ProcFigures started = readProc(pid);
    // No field is open yet, so the keyboard stays hidden unless it is always shown.
    QTest::qWait(m_options.idleSeconds * 1000);
    const ProcFigures idleHidden = readProc(pid);
    if (!openField(s))
        fail(QStringLiteral("the GTK entry did not take the focus"));
    QTest::qWait(1500);
    const ProcFigures shown = readProc(pid);
    QTest::qWait(m_options.idleSeconds * 1000);
    const ProcFigures idleShown = readProc(pid);
    int missed = 0;
    for (int k = 0; k < m_options.keys; ++k)
        missed += !typeKey(s, subject, k);
    const ProcFigures typed = readProc(pid);
    QTest::qWait(1000);
    const ProcFigures afterKeys = readProc(pid);
    stopSession(s);
    // Only the first and the last readings are checked for a process that ended.
    if (!started.valid || !afterKeys.valid)
        fail(QStringLiteral("%1 ended during the run").arg(subject.name));
    if (missed)
        note(QStringLiteral("%1: %2 of %3 keys typed nothing").arg(subject.name).arg(missed).arg(m_options.keys));

    results.dirtyStart.append(started.privateDirtyMb);
    results.pssStart.append(started.pssMb);
    results.dirtyShown.append(shown.privateDirtyMb);
    results.pssShown.append(shown.pssMb);
    results.dirtyKeys.append(afterKeys.privateDirtyMb);
    results.pssKeys.append(afterKeys.pssMb);
    // Takes CPU from the end of the shown idle interval to just after the keys, divided by the
    // keys that typed. Example: 1245 ms over 500 keys with 2 missed gives 1245 / 498 = 2.5 ms.
    results.cpuPerKey.append((typed.cpuMs - idleShown.cpuMs) / qMax(1, m_options.keys - missed));
    const double idle = m_options.idleSeconds;
    // Switches over each quiet interval divided by its length give wake-ups per second.
    // Always-shown keyboards have no hidden interval.
    if (!subject.alwaysShown)
        results.idleHidden.append(switchesBetween(started, idleHidden) / idle);
    results.idleShown.append(switchesBetween(shown, idleShown) / idle);
}

QString cell(const QVector<double> &v, int precision = 2)
{
    if (v.isEmpty())
        return QStringLiteral("-");
    if (v.size() == 1)
        return QString::number(v.first(), 'f', precision);
    return QStringLiteral("%1 (%2-%3)")
        .arg(percentile(v, 0.5), 0, 'f', precision)
        .arg(*std::min_element(v.begin(), v.end()), 0, 'f', precision)
        .arg(*std::max_element(v.begin(), v.end()), 0, 'f', precision);
}

// One table row. samples picks a vector from Results.
struct Row
{
    QString name;
    std::function<QVector<double>(const Results &)> samples;
    // p is used only when pooled; otherwise the median over runs is shown.
    double p = 0.5;           // the percentile shown
    bool pooled = false;      // one figure from every sample, not a range over runs
    // Zero means the row has no target against wvkbd.
    double wvkbdLimit = 0;    // the most tovi_keyboard may be, as a multiple of wvkbd's
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs per subject (2)."), QStringLiteral("N"), QStringLiteral("2"));
    QCommandLineOption keys(QStringLiteral("keys"), QStringLiteral("Keys per pass (500)."), QStringLiteral("N"), QStringLiteral("500"));
    QCommandLineOption shows(QStringLiteral("shows"), QStringLiteral("Shows per latency pass (10)."), QStringLiteral("N"), QStringLiteral("10"));
    QCommandLineOption idle(QStringLiteral("idle"), QStringLiteral("Seconds of each quiet interval (10)."), QStringLiteral("SECONDS"), QStringLiteral("10"));
    QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Comma-separated subjects."), QStringLiteral("NAMES"));
    QCommandLineOption kwin(QStringLiteral("kwin"), QStringLiteral("On KWin 5.27, beside maliit-keyboard."));
    QCommandLineOption shots(QStringLiteral("screenshots"), QStringLiteral("Folder for a screenshot of each subject."), QStringLiteral("DIR"));
    parser.addOptions({runs, keys, shows, idle, only, shots, kwin});
    parser.process(app);
    Options options;
    // qMax keeps at least 1; toInt gives 0 for text that is not a number, so such a value also
    // becomes 1.
    options.runs = qMax(1, parser.value(runs).toInt());
    options.keys = qMax(1, parser.value(keys).toInt());
    options.shows = qMax(1, parser.value(shows).toInt());
    options.idleSeconds = qMax(1, parser.value(idle).toInt());
    options.shotDir = parser.value(shots);
    options.kwin = parser.isSet(kwin);
    if (!options.shotDir.isEmpty())
        QDir().mkpath(options.shotDir);
    QVector<Subject> subjects;
    // --only keeps subjects whose names appear exactly in the comma-separated list. Names that
    // match none leave the table without subject columns.
    for (const Subject &subject : options.kwin ? kwinSubjects : swaySubjects) {
        if (!parser.isSet(only) || parser.value(only).split(QLatin1Char(',')).contains(subject.name))
            subjects.append(subject);
    }

    // The key map, the system bus and the layout service are set up once, before any session, and
    // stopped after all runs.
    const KeyMap keyMap = KeyMap::load();
    if (!keyMap.isValid())
        fail(keyMap.errorString());
    PrivateSystemBus bus;
    if (!bus.start())
        fail(bus.errorString());
    StandInService standIn;
    if (!standIn.start(KuvaParameters::layouts(QStringLiteral("en_US"), QStringLiteral("en_US")),
                       KuvaParameters::systemInfo(10)))
        fail(QStringLiteral("no stand-in service"));

    // The start time and the load averages before and after go into the report header.
    const QString began = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray loadBefore = slurp(QStringLiteral("/proc/loadavg")).trimmed();
    Bench bench(options, keyMap);
    // operator[] creates an empty Results for each kind on first use.
    QMap<Kind, Results> results;
    // Each run does every subject's latency pass, then every subject's resource pass. Changes in
    // the machine's load over time are thus spread across the subjects.
    for (int run = 0; run < options.runs; ++run) {
        for (const Subject &subject : subjects)
            bench.latencyPass(subject, run, results[subject.kind]);
        for (const Subject &subject : subjects)
            bench.resourcePass(subject, run, results[subject.kind]);
    }
    standIn.stop();
    bus.stop();

    const QVector<Row> rows{
        {QStringLiteral("key: pointer or touch event that types -> text at the client, p50 (ms)"), [](const Results &r) { return r.key; }, 0.5, true, 1.2},
        {QStringLiteral("key, p90 (ms)"), [](const Results &r) { return r.key; }, 0.9, true, 0},
        {QStringLiteral("show: activation -> first frame, p50 (ms)"), [](const Results &r) { return r.show; }, 0.5, true, 0},
        {QStringLiteral("show, p90 (ms)"), [](const Results &r) { return r.show; }, 0.9, true, 0},
        {QStringLiteral("start-up, field focused: launch -> first frame (ms)"), [](const Results &r) { return r.startup; }},
        {QStringLiteral("private dirty after start (MB)"), [](const Results &r) { return r.dirtyStart; }, 0.5, false, 3},
        {QStringLiteral("private dirty after the first show (MB)"), [](const Results &r) { return r.dirtyShown; }, 0.5, false, 3},
        {QStringLiteral("private dirty after the keys (MB)"), [](const Results &r) { return r.dirtyKeys; }, 0.5, false, 3},
        {QStringLiteral("PSS after start (MB)"), [](const Results &r) { return r.pssStart; }},
        {QStringLiteral("PSS after the first show (MB)"), [](const Results &r) { return r.pssShown; }},
        {QStringLiteral("PSS after the keys (MB)"), [](const Results &r) { return r.pssKeys; }},
        {QStringLiteral("CPU per key (ms)"), [](const Results &r) { return r.cpuPerKey; }, 0.5, false, 3},
        {QStringLiteral("idle wake-ups per second, hidden"), [](const Results &r) { return r.idleHidden; }},
        {QStringLiteral("idle wake-ups per second, shown"), [](const Results &r) { return r.idleShown; }},
    };

    QTextStream out(stdout);
    out << (options.kwin ? "Peers on KWin 5.27 nested in the test compositor, the test's text client (text-input v1), touched, "
                         : "Peers on sway 1.7 nested in the test compositor, GTK 3 entry (zenity), clicked, ")
        << options.runs << " interleaved runs of " << options.keys << " keys each\n"
        << "started " << began << ", load average before: " << loadBefore
        << ", after: " << slurp(QStringLiteral("/proc/loadavg")).trimmed() << "\n"
        << "median (min-max over runs); key and show pool every sample of every run\n\n";
    out << QStringLiteral("| figure |");
    for (const Subject &subject : subjects)
        out << ' ' << subject.name << " |";
    out << "\n|---|";
    for (int i = 0; i < subjects.size(); ++i)
        out << "---|";
    out << '\n';
    QStringList verdicts;
    for (const Row &row : rows) {
        out << "| " << row.name << " |";
        // tovi_keyboard's figure for the row. If tovi_keyboard was not run this is -1, which turns
        // off ratios and targets.
        const double ours = row.pooled ? percentile(row.samples(results[Kind::Tovi]), row.p)
                                       : percentile(row.samples(results[Kind::Tovi]), 0.5);
        for (const Subject &subject : subjects) {
            const QVector<double> v = row.samples(results[subject.kind]);
            QString text;
            // An empty vector prints "always shown" in rows whose name holds "show" for an
            // always-shown subject, and "-" elsewhere.
            if (v.isEmpty())
                text = subject.alwaysShown && row.name.contains(QLatin1String("show"))
                           ? QStringLiteral("always shown") : QStringLiteral("-");
            else if (row.pooled)
                text = QStringLiteral("%1 (n=%2)").arg(percentile(v, row.p), 0, 'f', 2).arg(v.size());
            else
                text = cell(v);
            const double theirs = row.pooled ? percentile(v, row.p) : percentile(v, 0.5);
            // The ratio is printed for other subjects only when both figures exist and theirs is
            // above zero.
            if (subject.kind != Kind::Tovi && !v.isEmpty() && ours >= 0 && theirs > 0)
                text += QStringLiteral(" [%1x]").arg(ours / theirs, 0, 'f', 2);
            out << ' ' << text << " |";
            // Against squeekboard and maliit-keyboard, lower is better: "met" when tovi_keyboard's
            // figure is strictly below theirs, "level" when equal.
            if ((subject.kind == Kind::Squeekboard || subject.kind == Kind::Maliit) && !v.isEmpty() && ours >= 0)
                verdicts << QStringLiteral("%1: ahead of %2: %3")
                                .arg(row.name, subject.name, ours < theirs    ? QStringLiteral("met")
                                               : ours == theirs ? QStringLiteral("level")
                                                                : QStringLiteral("NOT MET"));
            // Against wvkbd: "met" when ours ≤ limit × theirs. Example: limit 1.2, wvkbd 10 ms and
            // ours 11.5 ms give 11.5 ≤ 12, "met", ratio 1.15.
            if (subject.kind == Kind::Wvkbd && row.wvkbdLimit > 0 && !v.isEmpty() && ours >= 0)
                verdicts << QStringLiteral("%1: at most %2x wvkbd: %3 (%4x)")
                                .arg(row.name)
                                .arg(row.wvkbdLimit)
                                .arg(ours <= row.wvkbdLimit * theirs ? QStringLiteral("met") : QStringLiteral("NOT MET"))
                                .arg(theirs > 0 ? ours / theirs : 0, 0, 'f', 2);
        }
        out << '\n';
    }
    out << "\n[Nx]: tovi_keyboard's figure over that subject's.\n";
    for (const Subject &subject : subjects) {
        const Results &r = results[subject.kind];
        // Printed only for subjects that have key samples.
        if (r.typedOnPress + r.typedOnRelease)
            out << subject.name << " typed " << r.typedOnRelease << " keys on the release and "
                << r.typedOnPress << " on the press\n";
    }
    out << "\nTargets:\n";
    for (const QString &verdict : verdicts)
        out << "- " << verdict << '\n';
    return 0;
}
