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
    if (!compositor.start())
        return false;
    double launched = 0, ready = 0;
    bool ok = subject->start(&compositor, &launched, &ready);
    if (ok) {
        (*figures)[Figure::StartReady] = ready - launched;
        double requested = 0, presented = 0;
        ok = subject->show(&requested, &presented);
        (*figures)[Figure::StartKeyboardFrame] = presented - launched;
        (*figures)[Figure::ShowFirst] = presented - requested;
    }
    ok = ok && measure(subject, figures);
    subject->stop();
    compositor.stop();
    return ok;
}

bool BenchRun::measure(Subject *subject, QMap<Figure, double> *figures)
{
    auto &f = *figures;
    const qint64 pid = subject->pid();
    auto rss = [pid] { return ProcStats::read(pid).rssMb(); };
    auto progress = [subject](const char *what) {
        qInfo().noquote() << QStringLiteral("  %1: %2").arg(subject->name(), QLatin1String(what));
    };

    // The keyboard is up after its first show.
    f[Figure::RssStart] = rss();
    if (!subject->hide())
        return false;

    progress("shows");
    Samples shows;
    for (int i = 0; i < plan.shows; ++i) {
        double requested = 0, presented = 0;
        if (!subject->show(&requested, &presented) || !subject->hide())
            return false;
        shows.add(presented - requested);
    }
    f[Figure::ShowP50] = shows.percentile(50);
    f[Figure::ShowP99] = shows.percentile(99);

    progress("keys");
    double unused = 0;
    if (!subject->show(&unused, &unused))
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
        double requested = 0, presented = 0;
        if (!subject->show(&requested, &presented) || !subject->hide())
            return false;
    }
    f[Figure::RssCycles] = rss();
    f[Figure::RssGrowthCycles] = f[Figure::RssCycles] - beforeCycles;

    progress("many keys");
    if (!subject->show(&unused, &unused))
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
    return true;
}
