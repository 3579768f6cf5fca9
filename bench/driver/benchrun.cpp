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

BenchRun::BenchRun(const BenchPlan &plan, const QString &compositorProgram)
    : plan(plan)
    , compositorProgram(compositorProgram)
{
}

void BenchRun::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool BenchRun::run(Subject *subject, QMap<Figure, double> *figures)
{
    BenchCompositor compositor(compositorProgram);
    Samples ready, keyboardFrame, firstShow, firstCommit;
    bool ok = true;
    for (int i = 0; ok && i < plan.starts; ++i) {
        double launched = 0, readyAt = 0;
        ShowTimes first;
        ok = compositor.start() && subject->start(&compositor, &launched, &readyAt) && subject->show(&first);
        ready.add(readyAt - launched);
        keyboardFrame.add(first.presented - launched);
        firstShow.add(first.presented - first.requested);
        firstCommit.add(first.committed - first.requested);
        if (i + 1 < plan.starts) {
            subject->stop();
            compositor.stop();
        }
    }
    if (ok) {
        (*figures)[Figure::StartReady] = ready.median();
        (*figures)[Figure::StartKeyboardFrame] = keyboardFrame.median();
        (*figures)[Figure::ShowFirst] = firstShow.median();
        (*figures)[Figure::ShowFirstCommit] = firstCommit.median();
    }
    ok = ok && measure(subject, &compositor, figures);
    subject->stop();
    compositor.stop();
    if (ok && subject->hasService()) {
        ok = measureService(subject, Subject::Service::Hanging, &compositor, figures)
            && measureService(subject, Subject::Service::Slow, &compositor, figures);
        // Whatever happened, the next subject or run finds a healthy service.
        ok = subject->setService(Subject::Service::Healthy) && ok;
    }
    return ok;
}

bool BenchRun::measureService(Subject *subject, Subject::Service service, BenchCompositor *compositor,
                              QMap<Figure, double> *figures)
{
    Samples ready, firstShow, laterShow;
    bool ok = subject->setService(service);
    for (int i = 0; ok && i < plan.serviceStarts; ++i) {
        double launched = 0, readyAt = 0;
        ShowTimes first, later;
        ok = compositor->start() && subject->start(compositor, &launched, &readyAt) && subject->show(&first)
            && subject->hide() && quiesce(compositor) && subject->show(&later);
        ready.add(readyAt - launched);
        firstShow.add(first.committed - first.requested);
        laterShow.add(later.committed - later.requested);
        subject->stop();
        compositor->stop();
    }
    if (!ok)
        return false;
    const bool hanging = service == Subject::Service::Hanging;
    (*figures)[hanging ? Figure::ServiceHangStart : Figure::ServiceSlowStart] = ready.median();
    (*figures)[hanging ? Figure::ServiceHangShowFirst : Figure::ServiceSlowShowFirst] = firstShow.median();
    (*figures)[hanging ? Figure::ServiceHangShow : Figure::ServiceSlowShow] = laterShow.median();
    return true;
}

bool BenchRun::quiesce(BenchCompositor *compositor)
{
    double unused = 0;
    return compositor->sync(&unused) && compositor->sync(&unused);
}

bool BenchRun::measure(Subject *subject, BenchCompositor *compositor, QMap<Figure, double> *figures)
{
    auto &f = *figures;
    const qint64 pid = subject->pid();
    auto rss = [pid] { return ProcStats::read(pid).rssMb(); };
    auto progress = [subject](const char *what) {
        qInfo().noquote() << QStringLiteral("  %1: %2").arg(subject->name(), QLatin1String(what));
    };

    // The keyboard is up after its first show.
    const ProcStats started = ProcStats::read(pid);
    f[Figure::RssStart] = started.rssMb();
    f[Figure::PssStart] = started.pssMb();
    f[Figure::AnonStart] = started.anonymousMb();
    if (!subject->hide())
        return false;

    progress("shows");
    Samples shows, commits;
    for (int i = 0; i < plan.shows; ++i) {
        ShowTimes times;
        if (!quiesce(compositor) || !subject->show(&times) || !subject->hide())
            return false;
        shows.add(times.presented - times.requested);
        commits.add(times.committed - times.requested);
    }
    f[Figure::ShowP50] = shows.percentile(50);
    f[Figure::ShowP99] = shows.percentile(99);
    f[Figure::ShowCommitP50] = commits.percentile(50);
    f[Figure::ShowCommitP99] = commits.percentile(99);

    progress("keys");
    ShowTimes unused;
    if (!subject->show(&unused))
        return false;
    Samples keys;
    const double cpuBefore = ProcStats::read(pid).cpuMs();
    for (int i = 0; i < plan.taps; ++i) {
        double ms = 0;
        if (!subject->typeKey(plan.tapHoldMs, &ms))
            return false;
        keys.add(ms);
    }
    f[Figure::KeyCpu] = (ProcStats::read(pid).cpuMs() - cpuBefore) / plan.taps;
    f[Figure::KeyP50] = keys.percentile(50);
    f[Figure::KeyP99] = keys.percentile(99);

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
    if (!idleStart.isValid() || !idleEnd.isValid())
        return false;
    const double seconds = plan.idleSeconds;
    f[Figure::IdleCpu] = (idleEnd.cpuMs() - idleStart.cpuMs()) / seconds;
    f[Figure::IdleWakeups] = double(idleEnd.wakeups() - idleStart.wakeups()) / seconds;
    const QString ticking = subject->tickingThread();
    const qint64 ticks = ticking.isEmpty() ? 0 : idleEnd.wakeupsOf(ticking) - idleStart.wakeupsOf(ticking);
    f[Figure::IdleWakeupsUnticked] = double(idleEnd.wakeups() - idleStart.wakeups() - ticks) / seconds;
    if (!ticking.isEmpty()) {
        f[Figure::IdleTickWakeups] = double(ticks) / seconds;
        f[Figure::IdleTickCpu] = (idleEnd.cpuMsOf(ticking) - idleStart.cpuMsOf(ticking)) / seconds;
    }
    QStringList perThread;
    for (const QString &thread : idleEnd.threads()) {
        const double rate = double(idleEnd.wakeupsOf(thread) - idleStart.wakeupsOf(thread)) / seconds;
        if (rate > 0)
            perThread << QStringLiteral("%1 %2/s").arg(thread).arg(rate, 0, 'f', 2);
    }
    progress(qPrintable(QStringLiteral("idle wake-ups by thread: ") + perThread.join(QStringLiteral(", "))));
    return true;
}
