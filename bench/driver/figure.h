/*
 * Names every row of the result table and pairs each row with its printed label, unit and number
 * of decimals. The enum supplies the keys of the map that BenchRun fills, and figureTable() holds
 * one entry per row in that same order. A row that a subject cannot produce, such as NFC, service
 * or tick figures, is left out of its map.
 */
#ifndef FIGURE_H
#define FIGURE_H

#include <QVector>

// The rows of the table, in the order they are printed.
enum class Figure {
    // This is the time from launch until the compositor reports the input method bound.
    StartBound,
    StartActivationMapped,
    StartMapped,
    StartPresented,
    ShowP50,
    ShowP90,
    ShowP99,
    ShowPresentedP50,
    HideP50,
    // Set only for subjects with a service, from measureService().
    ServiceHangStart,
    ServiceHangShow,
    ServiceSlowStart,
    ServiceSlowShow,
    KeyP50,
    KeyP90,
    KeyP99,
    // Process CPU time over all taps, divided by the number of taps.
    KeyCpu,
    // Set only when the subject has NFC.
    NfcP50,
    NfcP99,
    RssStart,
    PssStart,
    AnonStart,
    RssCycles,
    RssKeys,
    // RSS after the cycles minus RSS just before them.
    RssGrowthCycles,
    RssGrowthKeys,
    IdleCpu,
    IdleWakeups,
    IdleShownWakeups,
    // Idle wake-ups minus those of the subject's ticking thread. It equals IdleWakeups when no
    // such thread is named.
    IdleWakeupsUnticked,
    // Set only when the subject names a ticking thread.
    IdleTickWakeups,
    IdleTickCpu,
};

// One row's presentation: label and unit are static strings, and decimals is the number of digits
// after the point.
struct FigureInfo
{
    Figure figure;
    const char *label;
    const char *unit;
    int decimals;
};

// "Mapped" is the compositor taking the window's first buffer, "on screen"
// the first frame it rendered with it; "activation" the compositor sending
// `activate`. The start-up rows start a program while a field of another
// client has the focus, so the compositor activates it as soon as it binds.
inline const QVector<FigureInfo> &figureTable()
{
    // A function-local static, initialised once on the first call and then shared by every caller.
    static const QVector<FigureInfo> table{
        {Figure::StartBound, "start: launch to input method bound", "ms", 1},
        {Figure::StartActivationMapped, "start: activation to mapped", "ms", 1},
        {Figure::StartMapped, "start: launch to mapped", "ms", 1},
        {Figure::StartPresented, "start: launch to on screen", "ms", 1},
        {Figure::ShowP50, "show: activation to mapped, p50", "ms", 2},
        {Figure::ShowP90, "show: activation to mapped, p90", "ms", 2},
        {Figure::ShowP99, "show: activation to mapped, p99", "ms", 2},
        {Figure::ShowPresentedP50, "show: activation to on screen, p50", "ms", 2},
        {Figure::HideP50, "hide: deactivation to unmapped, p50", "ms", 2},
        {Figure::ServiceHangStart, "service hangs: launch to mapped", "ms", 1},
        {Figure::ServiceHangShow, "service hangs: show, to mapped", "ms", 2},
        {Figure::ServiceSlowStart, "service slow (2 s): launch to mapped", "ms", 1},
        {Figure::ServiceSlowShow, "service slow: show, to mapped", "ms", 2},
        {Figure::KeyP50, "key: release to commit_string, p50", "ms", 2},
        {Figure::KeyP90, "key: release to commit_string, p90", "ms", 2},
        {Figure::KeyP99, "key: release to commit_string, p99", "ms", 2},
        {Figure::KeyCpu, "key: CPU per key", "ms", 3},
        {Figure::NfcP50, "NFC: notify to commit_string, p50", "ms", 2},
        {Figure::NfcP99, "NFC: notify to commit_string, p99", "ms", 2},
        {Figure::RssStart, "RSS: after start", "MB", 1},
        {Figure::PssStart, "PSS: after start", "MB", 1},
        {Figure::AnonStart, "anonymous memory: after start", "MB", 1},
        {Figure::RssCycles, "RSS: after show/hide cycles", "MB", 1},
        {Figure::RssKeys, "RSS: after keys", "MB", 1},
        {Figure::RssGrowthCycles, "RSS: growth over the cycles", "MB", 2},
        {Figure::RssGrowthKeys, "RSS: growth over the keys", "MB", 2},
        {Figure::IdleCpu, "idle: CPU", "ms/s", 3},
        {Figure::IdleWakeups, "idle: wake-ups, hidden", "1/s", 2},
        {Figure::IdleShownWakeups, "idle: wake-ups, shown", "1/s", 2},
        {Figure::IdleWakeupsUnticked, "idle: wake-ups but NFC ticks", "1/s", 2},
        {Figure::IdleTickWakeups, "idle: NFC ticks, wake-ups", "1/s", 2},
        {Figure::IdleTickCpu, "idle: NFC ticks, CPU", "ms/s", 4},
    };
    return table;
}

#endif // FIGURE_H
