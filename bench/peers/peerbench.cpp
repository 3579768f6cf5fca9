/*
 * Drives each on-screen keyboard through nested compositor sessions and turns what it sees into
 * samples in Results. A pass builds a Session with startSession and starts the keyboard, either
 * directly under sway or through KWin's input-method script. It then opens and closes a text field
 * around taps on letter keys, and tears everything down with stopSession. latencyPass reads the
 * keyboard's and the client's WAYLAND_DEBUG logs through LogTail, pairing activations with frames
 * and button events with text. resourcePass reads /proc figures of the keyboard's process at fixed
 * points.
 */
#include "peerbench.h"

#include "procfigures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

// Does not return, so the code after a failed check runs only when the check passed.
void fail(const QString &why)
{
    fprintf(stderr, "tovi-bench-peers: %s\n", qPrintable(why));
    exit(1);
}

// Progress goes to stderr with a UTC time, which keeps stdout for the table alone.
void note(const QString &what)
{
    fprintf(stderr, "[%s] %s\n", qPrintable(QDateTime::currentDateTimeUtc().toString(QStringLiteral("hh:mm:ss"))),
            qPrintable(what));
}

PeerBench::PeerBench(const Options &options, const KeyMap &keys)
: m_options(options)
, m_keys(keys)
{
    // m_dir holds every log, script, copy and config folder for the whole program run.
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    // squeekboard shows only where GNOME's setting for an on-screen
    // keyboard is on: GLib's keyfile backend carries it.
    const QString settings = m_dir.filePath(QStringLiteral("config/glib-2.0/settings"));
    QDir().mkpath(settings);
    QFile keyfile(settings + QStringLiteral("/keyfile"));
    // squeekboard reads this file later, through GSETTINGS_BACKEND=keyfile and XDG_CONFIG_HOME
    // pointed at m_dir's config folder.
    if (keyfile.open(QIODevice::WriteOnly))
        keyfile.write("[org/gnome/desktop/a11y/applications]\nscreen-keyboard-enabled=true\n");
    QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
}

bool PeerBench::startSession(Session &s, const QString &tag)
{
    s.keyboardLogPath = m_dir.filePath(tag + QStringLiteral(".log"));
    // Removing the file first keeps lines of any earlier file at this path out of the new tail,
    // which starts at offset 0.
    QFile::remove(s.keyboardLogPath);
    s.keyboardLog.setPath(s.keyboardLogPath);
    // Under KWin only the outer compositor starts here. KWin itself starts with the keyboard in
    // startKwin, and the paths set below are where its script and the text client write.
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
    // The sway client's protocol log is read from clients.log, one folder above sway's runtime
    // folder.
    s.clientLog.setPath(s.sway->runtimeDir() + QStringLiteral("/../clients.log"));
    return true;
}

// KWin 5.27 as a window of the test compositor, its input method the
// keyboard: KWin starts it by path, with KWin's environment. The test
// compositor's taps reach KWin as touches.
bool PeerBench::startKwin(Session &s, const Subject &subject, bool protocolLog, double *launchedAt)
{
    // The packaged kwin_wayland carries a file capability that a container
    // may refuse; a copy without it runs.
    const QString kwin = m_dir.filePath(QStringLiteral("kwin_wayland"));
    // The copy is made once per m_dir and reused by every later session.
    if (!QFile::exists(kwin) && !QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin))
        return false;
    QFile::setPermissions(kwin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString program = subject.kind == Kind::Tovi
                                ? QFileInfo(SwaySession::keyboardPath()).path() + QStringLiteral("/tovi_keyboard_input_panel")
                                : QStringLiteral("/usr/bin/maliit-keyboard");
    const QString script = m_dir.filePath(QStringLiteral("inputmethod-%1").arg(subject.name));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The script writes its own PID and then execs the keyboard, which keeps that PID, so pidFile
    // names the keyboard's process. WAYLAND_DEBUG is set only in the script, so only the keyboard
    // logs protocol. All of its output is appended to the keyboard log.
    file.write(QStringLiteral("#!/bin/sh\necho $$ >'%1'\n%2exec '%3' >>'%4' 2>&1\n")
                   .arg(s.pidFile, protocolLog ? QStringLiteral("WAYLAND_DEBUG=1; export WAYLAND_DEBUG\n") : QString(),
                        program, s.keyboardLogPath)
                   .toUtf8());
    file.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    s.sessionBus.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // dbus-daemon prints its address as one line on stdout. If 5 s pass without it, the start
    // fails.
    if (!s.sessionBus.waitForReadyRead(5000))
        return false;
    QProcessEnvironment env = s.outer.clientEnvironment();
    // These come from the test's client environment. Removing them keeps KWin, and the keyboard it
    // starts, from inheriting them.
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
    // Stamped just before the launch, on libwayland's clock, so it can be compared with stamps in
    // the log.
    if (launchedAt)
        *launchedAt = LogTail::stampNow();
    s.kwin.start(kwin, {QStringLiteral("--wayland-display"), s.outer.waylandDisplay(), QStringLiteral("--socket"),
                        QStringLiteral("kwin"), QStringLiteral("--width"), QString::number(SwaySession::OutputWidth),
                        QStringLiteral("--height"), QString::number(SwaySession::OutputHeight),
                        QStringLiteral("--no-lockscreen"), QStringLiteral("--no-global-shortcuts"),
                        QStringLiteral("--no-kactivities"), QStringLiteral("--inputmethod"), script});
    if (!s.kwin.waitForStarted(5000))
        return false;
    // KWin runs the script itself. The start succeeds once the pid file holds a non-zero number,
    // within 30 s.
    return QTest::qWaitFor([&] { return keyboardPid(s) > 0; }, 30000);
}

qint64 PeerBench::keyboardPid(Session &s)
{
    if (!m_options.kwin)
        return s.keyboard.processId();
    // Text that is not a number gives 0, which startKwin's wait treats as not started yet.
    return slurp(s.pidFile).trimmed().toLongLong();
}

bool PeerBench::tap(Session &s, const QPoint &at)
{
    if (!m_options.kwin)
        return s.sway->tap(at);
    // Sends "tap x y" in the outer compositor's coordinates.
    return s.outer.command(QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y()));
}

bool PeerBench::startKeyboard(Session &s, const Subject &subject, bool protocolLog, double *launchedAt)
{
    if (m_options.kwin)
        return startKwin(s, subject, protocolLog, launchedAt);
    QProcessEnvironment extra;
    // Protocol logging is turned on only for latency passes. Resource passes pass false and leave
    // it off.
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
    case Kind::Squeekboard: {
        // squeekboard gets its own session bus and a GSettings keyfile backend rooted in m_dir,
        // where the constructor wrote its setting.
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
        // Both -H and -L get the key map's keyboard height, truncated to whole pixels.
        args << QStringLiteral("-H") << QString::number(int(m_keys.keyboard().height())) << QStringLiteral("-L")
             << QString::number(int(m_keys.keyboard().height()));
        break;
    case Kind::Maliit:
        return false; // only KWin starts it
    }
    s.keyboard.setProcessEnvironment(env);
    s.keyboard.setProcessChannelMode(QProcess::MergedChannels);
    // The keyboard's output goes to the keyboard log, so WAYLAND_DEBUG's lines land where
    // keyboardLog reads them.
    s.keyboard.setStandardOutputFile(s.keyboardLogPath);
    if (launchedAt)
        *launchedAt = LogTail::stampNow();
    s.keyboard.start(program, args);
    return s.keyboard.waitForStarted(5000);
}

void PeerBench::stopSession(Session &s)
{
    // Teardown order: the field's client, then the keyboard (5 s before kill), then KWin (10 s
    // before kill), then the PID from the script, then the session bus, sway and the outer
    // compositor.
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
    if (const qint64 pid = slurp(s.pidFile).trimmed().toLongLong())
        ::kill(pid_t(pid), SIGTERM); // KWin's child, should it outlive KWin
    if (s.sessionBus.state() != QProcess::NotRunning) {
        s.sessionBus.terminate();
        s.sessionBus.waitForFinished(3000);
    }
    if (s.sway)
        s.sway->stop();
    s.sway.reset();
    s.outer.stop();
}

// A GTK entry, focused: its window is the only one, and takes the focus.
// sway tells it of text input only once an input method is there.
bool PeerBench::openField(Session &s)
{
    if (m_options.kwin)
        return openKwinField(s);
    QProcessEnvironment debug;
    debug.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    // Only wl_keyboard.enter lines after this count, so focus from an earlier field is not
    // mistaken for this one.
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
bool PeerBench::openKwinField(Session &s)
{
    QProcessEnvironment env = s.outer.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("kwin"));
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    s.textClient.setProcessEnvironment(env);
    // stdout carries the client's field reports and is truncated on each start. stderr, where
    // libwayland's debug lines go, is appended to the protocol log, so the tail's offset stays
    // valid.
    s.textClient.setStandardOutputFile(s.clientOutput, QIODevice::Truncate);
    s.textClient.setStandardErrorFile(s.clientLog.path(), QIODevice::Append);
    s.textClient.start(QStringLiteral(TOVI_BENCH_TEXTCLIENT), QStringList());
    QStringList geometry;
    // Keeps the last "field left" line. Its tokens are field, left, x, y, w and h, so six are
    // needed.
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
    // The field's centre: "field left 10 20 200 40" gives (110, 40).
    const QPoint centre(geometry.at(2).toInt() + geometry.at(4).toInt() / 2,
                        geometry.at(3).toInt() + geometry.at(5).toInt() / 2);
    if (!tap(s, centre))
        return false;
    // The client prints "left enter" once the field has the focus.
    return QTest::qWaitFor([&] { return slurp(s.clientOutput).contains("left enter"); }, 10000);
}

void PeerBench::closeField(Session &s)
{
    if (s.textClient.state() != QProcess::NotRunning) {
        s.textClient.terminate();
        s.textClient.waitForFinished(5000);
    }
    // s.client is set only by the sway path of openField, so under KWin this returns here.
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
// Each table holds the same five letters that keyPoint cycles through.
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
QPoint PeerBench::keyPoint(const Subject &subject, int i) const
{
    static const QStringList letters{QStringLiteral("g"), QStringLiteral("h"), QStringLiteral("j"),
                                     QStringLiteral("t"), QStringLiteral("y")};
    // i cycles through the five letters: key 7 is j, key 10 is g.
    const QString letter = letters.at(i % letters.size());
    switch (subject.kind) {
    case Kind::Tovi: {
        // The key map's centres are in window coordinates. Adding the gap above a window at the
        // bottom of the output turns them into output coordinates.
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

bool PeerBench::typeKey(Session &s, const Subject &subject, int i)
{
    // Counts the text lines in the whole client log, then waits up to 3 s for one more. A tap that
    // types nothing returns false after that wait.
    const int before = LogTail::countText(s.clientLog.lines());
    if (!tap(s, keyPoint(subject, i)))
        return false;
    return QTest::qWaitFor([&] { return LogTail::countText(s.clientLog.lines()) > before; }, 3000);
}

void PeerBench::latencyPass(const Subject &subject, int run, Results &results)
{
    note(QStringLiteral("%1, run %2: key and show latency").arg(subject.name).arg(run + 1));
    Session s;
    if (!startSession(s, QStringLiteral("latency-%1-%2").arg(subject.name).arg(run)))
        fail(QStringLiteral("no sway session"));
    // framed finds the first frame commit at or after a line index, and stores that index through
    // its pointer.
    int startFrame = -1;
    auto framed = [&](int from, int *at) {
        const QVector<Stamp> &log = s.keyboardLog.lines();
        for (int i = from; i < log.size(); ++i) {
            if (LogTail::isFrame(log, i)) {
                *at = i;
                return true;
            }
        }
        return false;
    };
    if (m_options.kwin) {
        // KWin starts its input method itself, before any field.
        if (!startKeyboard(s, subject, true, nullptr))
            fail(QStringLiteral("%1 did not start").arg(subject.name));
        // Under KWin no start-up sample is taken; the pass only waits 3 s.
        QTest::qWait(3000);
    } else {
        // Under sway the field is focused first, so the start-up figure is for a keyboard launched
        // while a field is already waiting.
        if (!openField(s))
            fail(QStringLiteral("the GTK entry did not take the focus"));
        QTest::qWait(300);
        double launchedAt = 0;
        if (!startKeyboard(s, subject, true, &launchedAt))
            fail(QStringLiteral("%1 did not start").arg(subject.name));
        if (!QTest::qWaitFor([&] { return framed(0, &startFrame); }, 30000))
            fail(QStringLiteral("%1 drew nothing with a field focused").arg(subject.name));
        // Start-up runs from the launch stamp to the first frame's stamp, both on the same
        // wrapping clock.
        results.startup.append(LogTail::elapsed(launchedAt, s.keyboardLog.lines().at(startFrame).ms));
        QTest::qWait(1000);
        if (!m_options.shotDir.isEmpty())
            s.sway->saveScreenshot(QStringLiteral("%1/%2.png").arg(m_options.shotDir, subject.name));
        closeField(s);
        QTest::qWait(500);
    }

    // These line counts mark where the show and key analysis begins, which leaves the start-up
    // lines out.
    const int firstShowLine = s.keyboardLog.lines().size();
    const int firstKeyLine = s.clientLog.lines().size();
    // Keys are split evenly across shows, at least one per show. 500 keys and 10 shows give 50 per
    // show; 5 keys and 10 shows give 1 per show, 10 keys in all.
    const int perShow = qMax(1, m_options.keys / m_options.shows);
    int typed = 0;
    for (int show = 0; show < m_options.shows; ++show) {
        const int mark = s.keyboardLog.lines().size();
        if (!openField(s))
            fail(QStringLiteral("the GTK entry did not take the focus"));
        int frame = -1;
        // Waits only for a frame after this show's mark. A missing frame is noted, and the pass
        // goes on.
        if (!subject.alwaysShown && !QTest::qWaitFor([&] { return framed(mark, &frame); }, 10000))
            note(QStringLiteral("%1 drew no frame for show %2").arg(subject.name).arg(show + 1));
        QTest::qWait(300);
        if (show == 0 && m_options.kwin && !m_options.shotDir.isEmpty())
            s.outer.saveScreenshot(QStringLiteral("%1/kwin-%2.png").arg(m_options.shotDir, subject.name));
        // typed keeps counting across shows, so the letters keep cycling.
        for (int k = 0; k < perShow; ++k, ++typed) {
            if (!typeKey(s, subject, typed))
                note(QStringLiteral("%1: no text for key %2").arg(subject.name).arg(typed + 1));
        }
        closeField(s);
        QTest::qWait(400);
    }
    // The logs are copied before stopSession ends the processes that write them.
    const QVector<Stamp> keyboardLog = s.keyboardLog.lines();
    const QVector<Stamp> clientLog = s.clientLog.lines();
    stopSession(s);

    // Shows: the done completing an activation, then the first frame.
    bool activating = false;
    // activatedAt is the moment a show began, or -1 when none is pending. For v2, activate sets
    // activating and the next done gives the moment; v1's activate gives it directly. The first
    // frame after that moment ends the show, and deactivate drops a pending one.
    double activatedAt = -1;
    for (int i = firstShowLine; i < keyboardLog.size(); ++i) {
        const QString &m = keyboardLog.at(i).message;
        if (m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".activate(")))
            activating = true;
        else if (m.startsWith(QLatin1String("zwp_input_method_v1@")) && m.contains(QLatin1String(".activate(")))
            activatedAt = keyboardLog.at(i).ms; // v1: one event
        else if (activating && m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".done(")))
            activatedAt = keyboardLog.at(i).ms, activating = false;
        else if (activatedAt >= 0 && LogTail::isFrame(keyboardLog, i)) {
            // Always-shown keyboards give no show sample, but their pending moment is still
            // cleared.
            if (!subject.alwaysShown)
                results.show.append(LogTail::elapsed(activatedAt, keyboardLog.at(i).ms));
            activatedAt = -1;
        } else if (m.startsWith(QLatin1String("zwp_input_method_v2@")) && m.contains(QLatin1String(".deactivate(")))
            activating = false, activatedAt = -1;
    }
    // Keys: each text at the application, from the last button event the
    // keyboard had before it.
    int k = 0;
    // k moves forward through the keyboard log once for all texts. For each text it passes every
    // line stamped at or before the text and keeps the last pointer button or touch down/up. A
    // sample is kept only if that button came after the previous text, so a second text with no
    // new button in between is not paired again.
    double lastText = -1;
    for (int i = firstKeyLine; i < clientLog.size(); ++i) {
        if (!LogTail::isText(clientLog.at(i).message))
            continue;
        const double at = clientLog.at(i).ms;
        int button = -1;
        for (; k < keyboardLog.size() && LogTail::elapsed(keyboardLog.at(k).ms, at) >= 0; ++k) {
            const QString &m = keyboardLog.at(k).message;
            if ((m.startsWith(QLatin1String("wl_pointer@")) && m.contains(QLatin1String(".button(")))
                || (m.startsWith(QLatin1String("wl_touch@"))
                    && (m.contains(QLatin1String(".down(")) || m.contains(QLatin1String(".up(")))))
                button = k;
        }
        if (button >= 0 && (lastText < 0 || LogTail::elapsed(lastText, keyboardLog.at(button).ms) > 0)) {
            results.key.append(LogTail::elapsed(keyboardLog.at(button).ms, at));
            const QString &m = keyboardLog.at(button).message;
            // A touch down, or a pointer button with state 1, counts as typing on the press. A
            // touch up, or a button with state 0, counts as typing on the release.
            if (m.contains(QLatin1String(".down(")) || (m.contains(QLatin1String(".button(")) && m.endsWith(QLatin1String(", 1)"))))
                ++results.typedOnPress;
            else
                ++results.typedOnRelease;
        }
        lastText = at;
    }
}

void PeerBench::resourcePass(const Subject &subject, int run, Results &results)
{
    note(QStringLiteral("%1, run %2: memory, CPU and wake-ups").arg(subject.name).arg(run + 1));
    Session s;
    if (!startSession(s, QStringLiteral("resources-%1-%2").arg(subject.name).arg(run)))
        fail(QStringLiteral("no sway session"));
    if (!startKeyboard(s, subject, false, nullptr))
        fail(QStringLiteral("%1 did not start").arg(subject.name));
    // Under KWin this comes from the script's pid file, which is already non-zero once
    // startKeyboard has returned.
    const qint64 pid = keyboardPid(s);
    // Readings are taken 3 s after the start, after idleSeconds hidden, 1.5 s after the field
    // shows, after idleSeconds shown, right after the keys, and 1 s after that.
    QTest::qWait(3000);
    const ProcFigures started = readProc(pid);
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
    // Only the first and last readings are checked. A keyboard gone by either one ends the
    // program.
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
    // CPU per key runs from the shown idle reading to the reading just after the keys, divided by
    // the keys that typed: 1200 ms then 2200 ms over 500 keys gives 2 ms.
    results.cpuPerKey.append((typed.cpuMs - idleShown.cpuMs) / qMax(1, m_options.keys - missed));
    const double idle = m_options.idleSeconds;
    // Wake-ups per second are switchesBetween over the interval's two readings, divided by its
    // seconds: 50 over 10 s gives 5. Always-shown keyboards get no hidden sample.
    if (!subject.alwaysShown)
        results.idleHidden.append(switchesBetween(started, idleHidden) / idle);
    results.idleShown.append(switchesBetween(shown, idleShown) / idle);
}
