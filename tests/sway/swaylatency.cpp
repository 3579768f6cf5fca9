// tovi-sway-latency: the keyboard's key and show latency as the input
// method v2 of sway 1.7, beside the same figures as the input method v1 of
// the test compositor, measured the same way. Not a test: it prints
// figures (scripts/bench-sway runs it in a private mount namespace, where
// it starts its own system bus and the stand-in service).
//
// Both runs take their times from the keyboard's own protocol log
// (WAYLAND_DEBUG, one clock for every line):
// - key: from the release of a key reaching the keyboard (the pointer's or
//   the touch's) to the text's request leaving it;
// - show: from the activation reaching the keyboard (v2: the "done" that
//   completes it) to the first frame of the keyboard's window committed;
// and on sway, end to end, from that release to the application (a GTK
// entry, its own protocol log on the same clock) receiving the text.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "swaysession.h"
#include "testcompositor.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// "[1234567.890]  -> wl_surface@12.commit()": milliseconds, and the rest.
const QRegularExpression stamped(QStringLiteral("^\\[\\s*(\\d+)\\.(\\d+)\\]\\s+(.*)$"));

struct Stamp
{
    double ms;
    QString message;
};

QVector<Stamp> stamps(const QStringList &lines)
{
    QVector<Stamp> result;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = stamped.match(line);
        if (match.hasMatch())
            result.append({match.captured(1).toDouble() + match.captured(2).toDouble() / 1000.0,
                           match.captured(3)});
    }
    return result;
}

// libwayland's debug clock wraps (microseconds in 32 bits, ~71 minutes).
double elapsed(double from, double to)
{
    const double wrap = 4294967296.0 / 1000.0;
    double d = to - from;
    if (d < -wrap / 2)
        d += wrap;
    return d;
}

// From each key release to the next text request after it.
QVector<double> keyLatencies(const QVector<Stamp> &log, const QString &release,
                             const QString &textOut)
{
    QVector<double> result;
    double releasedAt = -1;
    for (const Stamp &stamp : log) {
        if (stamp.message.contains(release))
            releasedAt = stamp.ms;
        else if (releasedAt >= 0 && stamp.message.contains(textOut)) {
            result.append(elapsed(releasedAt, stamp.ms));
            releasedAt = -1;
        }
    }
    return result;
}

// From each activation that shows the window (Qt makes a new surface for
// every show) to the first buffer committed on it. An activation while the
// window is up makes no new surface and is no show.
QVector<double> showLatencies(const QVector<Stamp> &log, const QRegularExpression &activation)
{
    QVector<double> result;
    double activatedAt = -1;
    bool created = false;
    bool attached = false;
    for (const Stamp &stamp : log) {
        if (activation.match(stamp.message).hasMatch()) {
            activatedAt = stamp.ms;
            created = attached = false;
        } else if (activatedAt < 0) {
            continue;
        } else if (stamp.message.contains(QLatin1String(".create_surface("))) {
            created = true;
        } else if (created && stamp.message.contains(QLatin1String("-> wl_surface@"))) {
            if (stamp.message.contains(QLatin1String(".attach(wl_buffer@")))
                attached = true;
            else if (attached && stamp.message.endsWith(QLatin1String(".commit()"))) {
                result.append(elapsed(activatedAt, stamp.ms));
                activatedAt = -1;
            }
        }
    }
    return result;
}

QString figure(QVector<double> samples)
{
    if (samples.isEmpty())
        return QStringLiteral("-");
    std::sort(samples.begin(), samples.end());
    return QStringLiteral("%1 (%2..%3, n=%4)")
        .arg(samples.at(samples.size() / 2), 0, 'f', 1)
        .arg(samples.first(), 0, 'f', 1)
        .arg(samples.last(), 0, 'f', 1)
        .arg(samples.size());
}

void fail(const QString &why)
{
    fprintf(stderr, "tovi-sway-latency: %s\n", qPrintable(why));
    exit(1);
}

struct Figures
{
    QVector<double> key;
    QVector<double> show;
    QVector<double> keyToApplication;
};

const QStringList word{QStringLiteral("h"), QStringLiteral("e"), QStringLiteral("l"),
                       QStringLiteral("l"), QStringLiteral("o")};

Figures onTestCompositor(const KeyMap &keys, int rounds)
{
    TestCompositor compositor;
    if (!compositor.start(QSize(800, 480)))
        fail(QStringLiteral("no test compositor"));
    QProcessEnvironment env = compositor.clientEnvironment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    QProcess keyboard;
    keyboard.setProcessEnvironment(env);
    keyboard.setProcessChannelMode(QProcess::MergedChannels);
    keyboard.start(SwaySession::keyboardPath(), QStringList());
    if (!compositor.waitForEvent(QStringLiteral("im_bound"), nullptr, 30000))
        fail(QStringLiteral("the keyboard did not bind input method v1"));
    QTest::qWait(500);
    for (int round = 0; round < rounds; ++round) {
        compositor.command(QStringLiteral("activate"));
        if (!compositor.waitForEvent(QStringLiteral("map"), nullptr, 15000))
            fail(QStringLiteral("the keyboard did not show on the test compositor"));
        compositor.command(QStringLiteral("sync"));
        for (const QString &key : word) {
            const QPointF at = keys.centre(key); // the window is at the top left corner
            compositor.command(QStringLiteral("tap %1 %2").arg(at.x()).arg(at.y()));
            compositor.waitForEvent(QStringLiteral("commit_string"), nullptr, 5000);
        }
        compositor.command(QStringLiteral("deactivate"));
        compositor.waitForEvent(QStringLiteral("unmap"), nullptr, 15000);
    }
    keyboard.terminate();
    keyboard.waitForFinished(10000);
    const QVector<Stamp> log = stamps(QString::fromUtf8(keyboard.readAll()).split(QLatin1Char('\n')));
    compositor.stop();
    Figures figures;
    // The touch's up, not its down: Qt Virtual Keyboard types at the release.
    figures.key = keyLatencies(log, QStringLiteral(".up("), QStringLiteral(".commit_string("));
    figures.show = showLatencies(log, QRegularExpression(QStringLiteral("^zwp_input_method_v1@\\d+\\.activate\\(")));
    return figures;
}

Figures onSway(const KeyMap &keys, int rounds)
{
    TestCompositor outer;
    if (!outer.start(QSize(1024, 600)))
        fail(QStringLiteral("no test compositor"));
    SwaySession sway(outer);
    if (!sway.start())
        fail(QStringLiteral("sway did not start: ") + sway.log());
    QProcessEnvironment debug;
    debug.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    if (!sway.startKeyboard(debug))
        fail(QStringLiteral("the keyboard did not start on sway"));
    const int windowTop = SwaySession::OutputHeight - keys.window().height();
    QStringList applicationLog;
    for (int round = 0; round < rounds; ++round) {
        // zenity's protocol log (stderr) goes to the session's client log.
        QProcess *zenity = sway.startClient(QStringLiteral("zenity"), {QStringLiteral("--entry")}, debug);
        if (!sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("activate\\(bool\\) active: true"))))
            fail(QStringLiteral("the keyboard did not show on sway"));
        QTest::qWait(300); // sway's arranging and GTK's asking again settle
        for (const QString &key : word) {
            sway.skipKeyboardLog();
            sway.tap((keys.centre(key) + QPointF(0, windowTop)).toPoint());
            sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("Committed \\d+ bytes")), 5000);
        }
        const QPointF enter = keys.centre(QStringLiteral("enter")) + QPointF(0, windowTop);
        sway.tap(enter.toPoint());
        zenity->waitForFinished(10000);
        sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("activate\\(bool\\) active: false")), 5000);
    }
    const QVector<Stamp> log = stamps(sway.keyboardLog());
    QFile clients(sway.runtimeDir() + QStringLiteral("/../clients.log"));
    if (clients.open(QIODevice::ReadOnly))
        applicationLog = QString::fromUtf8(clients.readAll()).split(QLatin1Char('\n'));
    sway.stop();
    outer.stop();

    Figures figures;
    // A click: the pointer's button, released (state 0).
    double releasedAt = -1;
    QVector<double> releases;
    for (const Stamp &stamp : log) {
        if (stamp.message.startsWith(QLatin1String("wl_pointer@")) && stamp.message.contains(QLatin1String(".button("))
            && stamp.message.endsWith(QLatin1String(", 0)")))
            releasedAt = stamp.ms;
        else if (releasedAt >= 0 && stamp.message.contains(QLatin1String("zwp_input_method_v2@"))
                 && stamp.message.contains(QLatin1String(".commit_string("))) {
            figures.key.append(elapsed(releasedAt, stamp.ms));
            releases.append(releasedAt);
            releasedAt = -1;
        }
    }
    // The done that completes an activation is when the keyboard knows of it.
    QVector<Stamp> activations;
    bool activating = false;
    for (const Stamp &stamp : log) {
        if (stamp.message.contains(QLatin1String("zwp_input_method_v2@")) && stamp.message.contains(QLatin1String(".activate(")))
            activating = true;
        else if (activating && stamp.message.contains(QLatin1String(".done(")))
            activations.append({stamp.ms, QStringLiteral("activated")}), activating = false;
        else
            activations.append(stamp);
    }
    figures.show = showLatencies(activations, QRegularExpression(QStringLiteral("^activated$")));
    QVector<Stamp> application = stamps(applicationLog);
    int next = 0;
    for (double released : releases) {
        for (; next < application.size(); ++next) {
            const Stamp &stamp = application.at(next);
            if (elapsed(released, stamp.ms) >= 0 && stamp.message.contains(QLatin1String("zwp_text_input_v3@"))
                && stamp.message.contains(QLatin1String(".commit_string("))) {
                figures.keyToApplication.append(elapsed(released, stamp.ms));
                ++next;
                break;
            }
        }
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int rounds = qMax(1, qEnvironmentVariableIntValue("TOVI_LATENCY_ROUNDS") ?: 5);
    const KeyMap keys = KeyMap::load();
    if (!keys.isValid())
        fail(keys.errorString());
    PrivateSystemBus bus;
    if (!bus.start())
        fail(bus.errorString());
    StandInService standIn;
    if (!standIn.start(KuvaParameters::layouts(QStringLiteral("en_US"), QStringLiteral("en_US")),
                       KuvaParameters::systemInfo(10)))
        fail(QStringLiteral("no stand-in service"));

    const Figures v1 = onTestCompositor(keys, rounds);
    const Figures v2 = onSway(keys, rounds);
    standIn.stop();
    bus.stop();

    QTextStream out(stdout);
    out << "Milliseconds: median (min..max, samples), from the keyboard's protocol log\n";
    out << QStringLiteral("%1 | %2 | %3\n").arg(QStringLiteral("figure"), -44).arg(QStringLiteral("v1, test compositor"), -26).arg(QStringLiteral("v2, sway 1.7"));
    out << QStringLiteral("%1 | %2 | %3\n").arg(QStringLiteral("key: release in -> text out"), -44).arg(figure(v1.key), -26).arg(figure(v2.key));
    out << QStringLiteral("%1 | %2 | %3\n").arg(QStringLiteral("show: activation in -> first frame committed"), -44).arg(figure(v1.show), -26).arg(figure(v2.show));
    out << QStringLiteral("%1 | %2 | %3\n").arg(QStringLiteral("key: release in -> text at the application"), -44).arg(QStringLiteral("-"), -26).arg(figure(v2.keyToApplication));
    return 0;
}
