/*
 * Sets up everything the measurements share, runs each subject through BenchRun several times and
 * prints one table. Options are read first. Then a private system bus and the standIn child are
 * brought up, and tovi-keymap tells where the keyboard and its "h" key lie. The key's place
 * relative to the keyboard is handed to every subject. The runs go through the four subjects in
 * alternating order, each run's figures going into ResultTable under the subject's fixed index.
 * Any failed step ends the program with 1 and no table.
 */
#include "barehostsubject.h"
#include "benchrun.h"
#include "childprocess.h"
#include "floorsubject.h"
#include "keyboardsubject.h"
#include "privatesystembus.h"
#include "resulttable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QPointF>
#include <QProcess>
#include <QRectF>
#include <QTime>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

namespace {

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute averages; "?" when the file
// cannot be opened.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A value that is missing, not a number, zero or negative keeps the fallback, so "--runs 0" or
// "--runs x" gives the default rather than no runs.
int intOption(const QCommandLineParser &parser, const QString &name, int fallback)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// Where the keyboard and its "h" key are on an 800x480 output, from the
// keyboard's own scene; the bare host shows the same stock layout.
bool readKeyMap(QRectF *keyboard, QPointF *key)
{
    QProcess keymap;
    keymap.start(QStringLiteral(TOVI_BENCH_KEYMAP), {QStringLiteral("--size"), QStringLiteral("800x480")});
    // The tool gets 30 s; a timeout or a non-zero exit fails the whole benchmark, with the tool's
    // stderr printed.
    if (!keymap.waitForFinished(30000) || keymap.exitCode() != 0) {
        std::fprintf(stderr, "bench: tovi-keymap failed: %s\n", keymap.readAllStandardError().constData());
        return false;
    }
    // A five-field "keyboard" line gives the rectangle, a later one replacing an earlier. Of the
    // seven-field "key" lines, only the first whose last field is "h" counts, and of it only the
    // second and third fields.
    bool haveKeyboard = false, haveKey = false;
    for (const QByteArray &line : keymap.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> v = line.split(' ');
        if (v.size() == 5 && v.at(0) == "keyboard") {
            *keyboard = QRectF(v.at(1).toDouble(), v.at(2).toDouble(), v.at(3).toDouble(), v.at(4).toDouble());
            haveKeyboard = true;
        } else if (v.size() == 7 && v.at(0) == "key" && v.at(6) == "h" && !haveKey) {
            *key = QPointF(v.at(1).toDouble(), v.at(2).toDouble());
            haveKey = true;
        }
    }
    if (!haveKeyboard || !haveKey)
        std::fprintf(stderr, "bench: tovi-keymap gave no keyboard or no \"h\" key\n");
    return haveKeyboard && haveKey;
}

} // namespace

// Measures tovi_keyboard, a bare Qt Virtual Keyboard host (in its own
// window and in one of the keyboard's geometry) and a minimal C input method
// side by side, all as input methods of the test compositor with every time
// read at the compositor, and prints one table.
// Run it in a private mount namespace (bench/run does), where it starts its
// own system bus.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("tovi_keyboard benchmarks"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of every measurement (3)."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("idle"), QStringLiteral("Seconds of the idle measurement (60)."), QStringLiteral("s")});
    parser.addOption({QStringLiteral("quick"), QStringLiteral("One short run with fewer repetitions, to try the setup.")});
    parser.addOption({QStringLiteral("starts"), QStringLiteral("Start-ups per run (5)."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("starts-only"), QStringLiteral("Only the start-up figures.")});
    parser.process(app);

    // Quick lowers every count at once. Explicit --runs, --starts and --idle still override it,
    // since they are read after it.
    BenchPlan plan;
    int runs = 3;
    if (parser.isSet(QStringLiteral("quick"))) {
        runs = 1;
        plan.starts = 2;
        plan.serviceStarts = 1;
        plan.shows = 50;
        plan.taps = 100;
        plan.tags = 20;
        plan.cycles = 100;
        plan.keys = 500;
        plan.idleSeconds = 5;
    }
    runs = intOption(parser, QStringLiteral("runs"), runs);
    plan.starts = intOption(parser, QStringLiteral("starts"), plan.starts);
    plan.startsOnly = parser.isSet(QStringLiteral("starts-only"));
    plan.idleSeconds = intOption(parser, QStringLiteral("idle"), plan.idleSeconds);

    // Without the private bus nothing is started; the message names the unshare call the bus
    // needs.
    PrivateSystemBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "bench: no private system bus: %s\n"
                             "bench: run it as: unshare --mount --propagation private %s\n",
                     qPrintable(bus.errorString()), argv[0]);
        return 1;
    }
    ChildProcess standIn(QStringLiteral("stand-in"));
    standIn.launch(QStringLiteral(TOVI_BENCH_STANDIN),
                   {QStringLiteral("--set"), QStringLiteral("locale/keyboard/layout=en_US"),
                    QStringLiteral("--set"), QStringLiteral("locale/keyboard/activeLayouts=en_US"),
                    QStringLiteral("--set"), QStringLiteral("services/nfc/kbd_emu/autostart=true"),
                    QStringLiteral("--info"), QStringLiteral("{\"video\":{\"inches\":7}}")},
                   QProcessEnvironment::systemEnvironment());
    // The standIn child must print a line beginning with "ready" within 10 s before anything is
    // measured; otherwise the program ends with 1 after the child's report.
    if (!standIn.output().takePrefix("ready", 10000)) {
        standIn.report(QStringLiteral("did not come up"));
        return 1;
    }

    QRectF keyboardRect;
    QPointF key;
    if (!readKeyMap(&keyboardRect, &key))
        return 1;

    KeyboardSubject keyboard(QStringLiteral(TOVI_BENCH_KEYBOARD), &standIn);
    BareHostSubject bare(QStringLiteral(TOVI_BENCH_BAREHOST));
    // The floor is given the keyboard's size from the key map, so its window matches the
    // keyboard's strip.
    FloorSubject floor(QStringLiteral(TOVI_BENCH_FLOOR), keyboardRect.size().toSize());
    // The bare host again, in a window of the keyboard's geometry: between
    // the two hosts lies what the geometry costs, between it and the
    // keyboard what the keyboard adds.
    BareHostSubject screenWindow(QStringLiteral(TOVI_BENCH_BAREHOST), true);
    QVector<Subject *> subjects{&keyboard, &bare, &floor, &screenWindow};
    QStringList names;
    // Every subject gets the same offset of the key from the keyboard's top left. With the
    // keyboard at (0, 240) and the key at (412, 320), the offset is (412, 80), which each subject
    // adds to where its own mapped input region begins.
    for (Subject *subject : subjects) {
        subject->setKeyInKeyboard(key - keyboardRect.topLeft());
        names << subject->name();
    }
    // Column order follows subjects, so the keyboard is column 0, the one every ratio is taken
    // against.
    ResultTable table(names);
    BenchRun bench(plan, QStringLiteral(TOVI_BENCH_COMPOSITOR), QStringLiteral(TOVI_BENCH_TEXTCLIENT));

    // Load before and after, and the start time, go into the header so that a busy machine shows
    // in the output.
    const QString loadBefore = loadAverage();
    const QDateTime started = QDateTime::currentDateTime();
    for (int run = 0; run < runs; ++run) {
        // Alternating the order spreads any drift of the machine over all.
        for (int i = 0; i < subjects.size(); ++i) {
            // Run 0 goes 0, 1, 2, 3 and run 1 goes 3, 2, 1, 0. table.add takes index, not i, so
            // each subject's figures land in its own column whatever the order.
            const int index = (run % 2 == 0) ? i : subjects.size() - 1 - i;
            Subject *subject = subjects.at(index);
            qInfo().noquote() << QStringLiteral("run %1/%2: %3").arg(run + 1).arg(runs).arg(subject->name());
            QMap<Figure, double> figures;
            if (!bench.run(subject, &figures)) {
                std::fprintf(stderr, "bench: %s failed in run %d\n", qPrintable(subject->name()), run + 1);
                return 1;
            }
            table.add(index, figures);
        }
    }

    std::printf("tovi_keyboard benchmarks, %s, %d runs, %d CPUs, load before %s, after %s\n",
                qPrintable(started.toString(Qt::ISODate)), runs, QThread::idealThreadCount(),
                qPrintable(loadBefore), qPrintable(loadAverage()));
    // With --starts-only only the start-up count is printed, since nothing else was measured.
    if (plan.startsOnly)
        std::printf("per run: %d start-ups only\n", plan.starts);
    else
        std::printf("per run: %d start-ups, %d later shows, %d taps of %d ms, %d tags, %d show/hide cycles, "
                    "%d keys of %d ms, %d s idle; %d start-ups each with the service hanging and slow\n",
                    plan.starts, plan.shows, plan.taps, plan.tapHoldMs, plan.tags, plan.cycles, plan.keys,
                    plan.fastHoldMs, plan.idleSeconds, plan.serviceStarts);
    std::printf("times at the compositor, on CLOCK_MONOTONIC; each cell: median of the runs (smallest-largest); "
                "x: ratio of tovi_keyboard's median to the other's\n\n");
    std::printf("%s", qPrintable(table.render()));
    // The elapsed seconds are added to a QTime at midnight and printed as H:mm:ss.
    std::printf("\ntook %s\n", qPrintable(QTime(0, 0).addSecs(int(started.secsTo(QDateTime::currentDateTime())))
                                                .toString(QStringLiteral("H:mm:ss"))));
    return 0;
}
