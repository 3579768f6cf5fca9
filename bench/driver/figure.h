#ifndef FIGURE_H
#define FIGURE_H

#include <QVector>

// The rows of the table, in the order they are printed.
enum class Figure {
    StartReady,
    StartKeyboardFrame,
    ShowFirst,
    ShowFirstCommit,
    ShowP50,
    ShowP99,
    ShowCommitP50,
    ShowCommitP99,
    ServiceHangStart,
    ServiceHangShowFirst,
    ServiceHangShow,
    ServiceSlowStart,
    ServiceSlowShowFirst,
    ServiceSlowShow,
    KeyP50,
    KeyP99,
    KeyCpu,
    NfcP50,
    NfcP99,
    RssStart,
    PssStart,
    AnonStart,
    RssCycles,
    RssKeys,
    RssGrowthCycles,
    RssGrowthKeys,
    IdleCpu,
    IdleWakeups,
    IdleWakeupsUnticked,
    IdleTickWakeups,
    IdleTickCpu,
};

struct FigureInfo
{
    Figure figure;
    const char *label;
    const char *unit;
    int decimals;
};

inline const QVector<FigureInfo> &figureTable()
{
    static const QVector<FigureInfo> table{
        {Figure::StartReady, "start: to \"Started\" (bare: 1st frame)", "ms", 1},
        {Figure::StartKeyboardFrame, "start: to 1st keyboard frame", "ms", 1},
        {Figure::ShowFirst, "show: 1st, request to rendered", "ms", 2},
        {Figure::ShowFirstCommit, "show: 1st, request to committed", "ms", 2},
        {Figure::ShowP50, "show: later, to rendered, p50", "ms", 2},
        {Figure::ShowP99, "show: later, to rendered, p99", "ms", 2},
        {Figure::ShowCommitP50, "show: later, to committed, p50", "ms", 2},
        {Figure::ShowCommitP99, "show: later, to committed, p99", "ms", 2},
        {Figure::ServiceHangStart, "service hangs: to \"Started\"", "ms", 1},
        {Figure::ServiceHangShowFirst, "service hangs: show 1st, to committed", "ms", 2},
        {Figure::ServiceHangShow, "service hangs: show later, to committed", "ms", 2},
        {Figure::ServiceSlowStart, "service slow (2 s): to \"Started\"", "ms", 1},
        {Figure::ServiceSlowShowFirst, "service slow: show 1st, to committed", "ms", 2},
        {Figure::ServiceSlowShow, "service slow: show later, to committed", "ms", 2},
        {Figure::KeyP50, "key: tap to text, p50", "ms", 2},
        {Figure::KeyP99, "key: tap to text, p99", "ms", 2},
        {Figure::KeyCpu, "key: CPU per key", "ms", 3},
        {Figure::NfcP50, "NFC: notify to commit, p50", "ms", 2},
        {Figure::NfcP99, "NFC: notify to commit, p99", "ms", 2},
        {Figure::RssStart, "RSS: after start", "MB", 1},
        {Figure::PssStart, "PSS: after start", "MB", 1},
        {Figure::AnonStart, "anonymous memory: after start", "MB", 1},
        {Figure::RssCycles, "RSS: after show/hide cycles", "MB", 1},
        {Figure::RssKeys, "RSS: after keys", "MB", 1},
        {Figure::RssGrowthCycles, "RSS: growth over the cycles", "MB", 2},
        {Figure::RssGrowthKeys, "RSS: growth over the keys", "MB", 2},
        {Figure::IdleCpu, "idle: CPU", "ms/s", 3},
        {Figure::IdleWakeups, "idle: wake-ups", "1/s", 2},
        {Figure::IdleWakeupsUnticked, "idle: wake-ups but NFC ticks", "1/s", 2},
        {Figure::IdleTickWakeups, "idle: NFC ticks, wake-ups", "1/s", 2},
        {Figure::IdleTickCpu, "idle: NFC ticks, CPU", "ms/s", 4},
    };
    return table;
}

#endif // FIGURE_H
