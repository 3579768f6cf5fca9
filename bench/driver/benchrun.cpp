/*
 * Drives one subject through a whole pass of the benchmark. It first does repeated start-ups, each
 * on a fresh compositor. On the last compositor it then measures shows and hides, key taps, tags
 * when the subject has NFC, memory after many cycles and keys, and idle CPU and wake-ups both
 * hidden and shown. Each measurement is a loop of Subject calls whose samples go into Samples and
 * end up as a median or percentile in the figures map. Most blocks end with hide(), because the
 * next block expects the keyboard hidden.
 */
#include "benchrun.h"

#include "benchcompositor.h"
#include "procstats.h"
#include "samples.h"
#include "subject.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

namespace {
// Before the idle window: whatever the last hide set off settles first.
constexpr int SettleMs = 1000;
} // namespace

BenchRun::BenchRun(const BenchPlan &plan, const QString &compositorProgram, const QString &textClientProgram)
    : plan(plan)
    , compositorProgram(compositorProgram)
    , textClientProgram(textClientProgram)
{
}

// A nested event loop keeps child output and socket data being read during the pause, which a
// plain sleep would not.
void BenchRun::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool BenchRun::startOn(BenchCompositor *compositor, Subject *subject, StartTimes *times)
{
    // Short-circuits: if the compositor fails to start, the text field and the subject are
    // skipped.
    return compositor->start() && compositor->focusTextField() && subject->start(compositor, times);
}

bool BenchRun::run(Subject *subject, QMap<Figure, double> *figures)
{
    BenchCompositor compositor(compositorProgram, textClientProgram);
    Samples bound, activationMapped, mapped, presented;
    bool ok = true;
    // Samples are differences of stamps. Launched 1000, bound 1250 and mapped 1400 give 250 to
    // bind, 150 from activation to mapped and 400 from launch to mapped.
    for (int i = 0; ok && i < plan.starts; ++i) {
        StartTimes times;
        ok = startOn(&compositor, subject, &times);
        bound.add(times.bound - times.launched);
        activationMapped.add(times.mapped - times.bound);
        mapped.add(times.mapped - times.launched);
        presented.add(times.presented - times.launched);
        // The last start-up's compositor and subject stay running, so measure() works on the
        // process whose start-up was the last sample.
        if (i + 1 < plan.starts) {
            subject->stop();
            compositor.stop();
        }
    }
    // Figures are written only if every start-up succeeded.
    if (ok) {
        (*figures)[Figure::StartBound] = bound.median();
        (*figures)[Figure::StartActivationMapped] = activationMapped.median();
        (*figures)[Figure::StartMapped] = mapped.median();
        (*figures)[Figure::StartPresented] = presented.median();
    }
    // In startsOnly mode the run stops here, and the last start-up's processes are ended.
    if (plan.startsOnly) {
        subject->stop();
        compositor.stop();
        return ok;
    }
    ok = ok && measure(subject, &compositor, figures);
    subject->stop();
    compositor.stop();
    // The service runs come after the main compositor is stopped, and each one starts its own
    // compositor.
    if (ok && subject->hasService()) {
        ok = measureService(subject, Subject::Service::Hanging, figures)
            && measureService(subject, Subject::Service::Slow, figures);
        // Whatever happened, the next subject or run finds a healthy service.
        ok = subject->setService(Subject::Service::Healthy) && ok;
    }
    return ok;
}

bool BenchRun::measureService(Subject *subject, Subject::Service service, QMap<Figure, double> *figures)
{
    BenchCompositor compositor(compositorProgram, textClientProgram);
    Samples start, laterShow;
    // The service state is set once, before the loop. Each pass starts the subject, hides it, lets
    // the compositor go idle and shows it again, so laterShow is the first show after start-up in
    // that state.
    bool ok = subject->setService(service);
    for (int i = 0; ok && i < plan.serviceStarts; ++i) {
        StartTimes started;
        ShowTimes later;
        ok = startOn(&compositor, subject, &started) && subject->hide() && quiesce(&compositor)
            && subject->show(&later);
        start.add(started.mapped - started.launched);
        laterShow.add(later.mapped - later.activated);
        subject->stop();
        compositor.stop();
    }
    if (!ok)
        return false;
    // Hanging and Slow each fill their own pair of rows.
    const bool hanging = service == Subject::Service::Hanging;
    (*figures)[hanging ? Figure::ServiceHangStart : Figure::ServiceSlowStart] = start.median();
    (*figures)[hanging ? Figure::ServiceHangShow : Figure::ServiceSlowShow] = laterShow.median();
    return true;
}

bool BenchRun::quiesce(BenchCompositor *compositor)
{
    double unused = 0;
    // Only whether both syncs are answered matters here; the rendered times are discarded.
    return compositor->sync(&unused) && compositor->sync(&unused);
}

bool BenchRun::measure(Subject *subject, BenchCompositor *compositor, QMap<Figure, double> *figures)
{
    auto &f = *figures;
    const qint64 pid = subject->pid();
    // rss reads the process afresh on each call. pid is read once, so the subject has to keep the
    // same process throughout measure().
    auto rss = [pid] { return ProcStats::read(pid).rssMb(); };
    auto progress = [subject](const char *what) {
        qInfo().noquote() << QStringLiteral("  %1: %2").arg(subject->name(), QLatin1String(what));
    };

    // The keyboard is up after its start-up.
    const ProcStats started = ProcStats::read(pid);
    f[Figure::RssStart] = started.rssMb();
    f[Figure::PssStart] = started.pssMb();
    f[Figure::AnonStart] = started.anonymousMb();
    // From here on the keyboard starts hidden, as the show loop expects.
    if (!subject->hide())
        return false;

    progress("shows");
    Samples shows, presented, hides;
    for (int i = 0; i < plan.shows; ++i) {
        ShowTimes times;
        double hideMs = 0;
        // Each show and each hide is preceded by quiesce, so activation does not land in a frame's
        // pacing interval.
        if (!quiesce(compositor) || !subject->show(&times) || !quiesce(compositor) || !subject->hide(&hideMs))
            return false;
        shows.add(times.mapped - times.activated);
        presented.add(times.presented - times.activated);
        hides.add(hideMs);
    }
    f[Figure::ShowP50] = shows.percentile(50);
    f[Figure::ShowP90] = shows.percentile(90);
    f[Figure::ShowP99] = shows.percentile(99);
    f[Figure::ShowPresentedP50] = presented.percentile(50);
    f[Figure::HideP50] = hides.percentile(50);

    progress("keys");
    ShowTimes unused;
    if (!quiesce(compositor) || !subject->show(&unused) || !quiesce(compositor))
        return false;
    Samples keys;
    // The scheduler's nanosecond count of every thread, not the clock tick.
    const double cpuBefore = ProcStats::read(pid).cpuMsAllThreads();
    for (int i = 0; i < plan.taps; ++i) {
        double ms = 0;
        if (!subject->typeKey(plan.tapHoldMs, &ms))
            return false;
        keys.add(ms);
    }
    // CPU per key is the whole process's CPU time across all taps divided by their number. For
    // example, 750 ms over 500 taps gives 1.5 ms per key.
    f[Figure::KeyCpu] = (ProcStats::read(pid).cpuMsAllThreads() - cpuBefore) / plan.taps;
    f[Figure::KeyP50] = keys.percentile(50);
    f[Figure::KeyP90] = keys.percentile(90);
    f[Figure::KeyP99] = keys.percentile(99);

    // Tags are read only for subjects with NFC, while the keyboard is still shown from the key
    // block.
    if (subject->hasNfc()) {
        progress("tags");
        Samples tags;
        for (int i = 0; i < plan.tags; ++i) {
            double ms = 0;
            if (!subject->readTag(&ms))
                return false;
            tags.add(ms);
        }
        f[Figure::NfcP50] = tags.percentile(50);
        f[Figure::NfcP99] = tags.percentile(99);
    }
    if (!subject->hide())
        return false;

    progress("show/hide cycles");
    // Growth is RSS after the cycles minus RSS before them. A value near zero means the cycles
    // kept no memory.
    const double beforeCycles = rss();
    for (int i = 0; i < plan.cycles; ++i) {
        ShowTimes times;
        if (!subject->show(&times) || !subject->hide())
            return false;
    }
    f[Figure::RssCycles] = rss();
    f[Figure::RssGrowthCycles] = f[Figure::RssCycles] - beforeCycles;

    progress("many keys");
    if (!subject->show(&unused))
        return false;
    const double beforeKeys = rss();
    for (int i = 0; i < plan.keys; ++i) {
        double ms = 0;
        if (!subject->typeKey(plan.fastHoldMs, &ms))
            return false;
    }
    f[Figure::RssKeys] = rss();
    f[Figure::RssGrowthKeys] = f[Figure::RssKeys] - beforeKeys;
    if (!subject->hide())
        return false;

    progress("idle");
    pause(SettleMs);
    const ProcStats idleStart = ProcStats::read(pid);
    pause(plan.idleSeconds * 1000);
    const ProcStats idleEnd = ProcStats::read(pid);
    // An unreadable snapshot at either end fails the run rather than record a rate.
    if (!idleStart.isValid() || !idleEnd.isValid())
        return false;
    const double seconds = plan.idleSeconds;
    // Rates are per second. For example, 30 ms of CPU over a 60 s window gives 0.5 ms/s.
    f[Figure::IdleCpu] = (idleEnd.cpuMsAllThreads() - idleStart.cpuMsAllThreads()) / seconds;
    f[Figure::IdleWakeups] = double(idleEnd.wakeups() - idleStart.wakeups()) / seconds;
    const QString ticking = subject->tickingThread();
    // A named ticking thread's wake-ups are subtracted from the rest. For example, 130 wake-ups in
    // 60 s, 120 of them from that thread, leave about 0.17/s. With no thread named, the unticked
    // rate equals the total.
    const qint64 ticks = ticking.isEmpty() ? 0 : idleEnd.wakeupsOf(ticking) - idleStart.wakeupsOf(ticking);
    f[Figure::IdleWakeupsUnticked] = double(idleEnd.wakeups() - idleStart.wakeups() - ticks) / seconds;
    if (!ticking.isEmpty()) {
        f[Figure::IdleTickWakeups] = double(ticks) / seconds;
        f[Figure::IdleTickCpu] = (idleEnd.cpuMsOf(ticking) - idleStart.cpuMsOf(ticking)) / seconds;
    }
    QStringList perThread;
    // Per-thread rates are only printed, and only for threads in the final snapshot that woke at
    // least once.
    for (const QString &thread : idleEnd.threads()) {
        const double rate = double(idleEnd.wakeupsOf(thread) - idleStart.wakeupsOf(thread)) / seconds;
        if (rate > 0)
            perThread << QStringLiteral("%1 %2/s").arg(thread).arg(rate, 0, 'f', 2);
    }
    progress(qPrintable(QStringLiteral("idle wake-ups by thread: ") + perThread.join(QStringLiteral(", "))));

    // Shown and left alone: a field is being read, not typed into.
    progress("idle, shown");
    // The shown idle window records only wake-ups, after the same settle pause as the hidden one.
    if (!subject->show(&unused))
        return false;
    pause(SettleMs);
    const ProcStats shownStart = ProcStats::read(pid);
    pause(plan.idleSeconds * 1000);
    const ProcStats shownEnd = ProcStats::read(pid);
    if (!shownStart.isValid() || !shownEnd.isValid())
        return false;
    f[Figure::IdleShownWakeups] = double(shownEnd.wakeups() - shownStart.wakeups()) / seconds;
    // The pass ends with the keyboard hidden.
    return subject->hide();
}
