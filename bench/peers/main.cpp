// tovi-bench-peers: the keyboard beside the on-screen keyboards Debian
// ships, printed as one table with the ratios and the targets. Not a test:
// bench/run --peers runs it in a private mount namespace, where it starts
// its own system bus and the stand-in service. peerbench.h says how each
// figure is taken.

#include "kuvaparameters.h"
#include "peerbench.h"
#include "privatesystembus.h"
#include "procfigures.h"
#include "standinservice.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QMap>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// Takes v by value and sorts the copy. The index is int(p*n), capped at the last element, so with
// 10 values p=0.5 picks the sixth smallest and p=0.9 the tenth. An empty vector gives -1, which
// the table below treats as no figure.
double percentile(QVector<double> v, double p)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.at(qMin(v.size() - 1, int(p * v.size())));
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

struct Row
{
    QString name;
    // Picks this row's vector out of one subject's Results. The same lambda serves every column.
    std::function<QVector<double>(const Results &)> samples;
    double p = 0.5;           // the percentile shown
    bool pooled = false;      // one figure from every sample, not a range over runs
    // Zero means the row gets no wvkbd verdict.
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
    // A value that does not parse gives 0 from toInt, so qMax keeps every count at least 1.
    options.runs = qMax(1, parser.value(runs).toInt());
    options.keys = qMax(1, parser.value(keys).toInt());
    options.shows = qMax(1, parser.value(shows).toInt());
    options.idleSeconds = qMax(1, parser.value(idle).toInt());
    options.shotDir = parser.value(shots);
    options.kwin = parser.isSet(kwin);
    if (!options.shotDir.isEmpty())
        QDir().mkpath(options.shotDir);
    QVector<Subject> subjects;
    // --only must name subjects exactly as Subject::name spells them. The table keeps the order of
    // the subject list, not the order given on the command line.
    for (const Subject &subject : options.kwin ? kwinSubjects : swaySubjects) {
        if (!parser.isSet(only) || parser.value(only).split(QLatin1Char(',')).contains(subject.name))
            subjects.append(subject);
    }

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

    const QString began = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QByteArray loadBefore = slurp(QStringLiteral("/proc/loadavg")).trimmed();
    PeerBench bench(options, keyMap);
    QMap<Kind, Results> results;
    // Each run measures every subject's latency and then every subject's resources, so the
    // subjects' samples interleave in time. results[...] creates an empty Results on first use.
    for (int run = 0; run < options.runs; ++run) {
        for (const Subject &subject : subjects)
            bench.latencyPass(subject, run, results[subject.kind]);
        for (const Subject &subject : subjects)
            bench.resourcePass(subject, run, results[subject.kind]);
    }
    // The service and the bus stop before printing, because every figure is already in results.
    standIn.stop();
    bus.stop();

    // Rows left at the defaults take the median over runs with a min-max range, and have no wvkbd
    // limit.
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
    // Both load averages are printed so a busy machine shows up beside the figures.
    out << (options.kwin ? "Peers on KWin 5.27 nested in the test compositor, the test's text client (text-input v1), touched, "
                         : "Peers on sway 1.7 nested in the test compositor, GTK 3 entry (zenity), clicked, ")
        << options.runs << " interleaved runs of " << options.keys << " keys each\n"
        << "started " << began << ", load average before: " << loadBefore
        << ", after: " << slurp(QStringLiteral("/proc/loadavg")).trimmed() << "\n"
        << "median (min-max over runs); key and show pool every sample of every run\n\n";
    // A Markdown table with one column per subject, and one separator cell for each subject.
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
        // Pooled rows compare at the row's percentile over all samples, the others at the median
        // over runs. If tovi_keyboard is not among the subjects, its Results is empty and ours is
        // -1, so no ratio or verdict is added.
        const double ours = row.pooled ? percentile(row.samples(results[Kind::Tovi]), row.p)
                                       : percentile(row.samples(results[Kind::Tovi]), 0.5);
        for (const Subject &subject : subjects) {
            const QVector<double> v = row.samples(results[subject.kind]);
            QString text;
            // An empty vector for an always-shown subject reads "always shown" only on rows whose
            // name contains "show". Every other empty cell prints "-".
            if (v.isEmpty())
                text = subject.alwaysShown && row.name.contains(QLatin1String("show"))
                           ? QStringLiteral("always shown") : QStringLiteral("-");
            else if (row.pooled)
                text = QStringLiteral("%1 (n=%2)").arg(percentile(v, row.p), 0, 'f', 2).arg(v.size());
            else
                text = cell(v);
            const double theirs = row.pooled ? percentile(v, row.p) : percentile(v, 0.5);
            // A ratio needs both figures. theirs > 0 also keeps the division away from zero.
            if (subject.kind != Kind::Tovi && !v.isEmpty() && ours >= 0 && theirs > 0)
                text += QStringLiteral(" [%1x]").arg(ours / theirs, 0, 'f', 2);
            out << ' ' << text << " |";
            // Against squeekboard and maliit the target is a smaller figure than theirs: an equal
            // figure is "level", a larger one is "NOT MET".
            if ((subject.kind == Kind::Squeekboard || subject.kind == Kind::Maliit) && !v.isEmpty() && ours >= 0)
                verdicts << QStringLiteral("%1: ahead of %2: %3")
                                .arg(row.name, subject.name, ours < theirs    ? QStringLiteral("met")
                                               : ours == theirs ? QStringLiteral("level")
                                                                : QStringLiteral("NOT MET"));
            // Against wvkbd the target is ours at most wvkbdLimit times theirs. With wvkbd's key
            // p50 at 10 ms and a limit of 1.2, anything up to 12 ms is met.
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
        // Only subjects with at least one key matched to a button event get the press/release
        // line.
        if (r.typedOnPress + r.typedOnRelease)
            out << subject.name << " typed " << r.typedOnRelease << " keys on the release and "
                << r.typedOnPress << " on the press\n";
    }
    out << "\nTargets:\n";
    for (const QString &verdict : verdicts)
        out << "- " << verdict << '\n';
    return 0;
}
