#ifndef PEERBENCH_H
#define PEERBENCH_H

#include "keymap.h"
#include "logtail.h"
#include "swaysession.h"
#include "testcompositor.h"

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

// The keyboard beside the on-screen keyboards Debian ships for wlroots
// compositors (squeekboard, wvkbd), each in turn the keyboard of a fresh
// sway 1.7 nested in the test compositor, with the same GTK 3 entry (zenity)
// as the application; or, with Options::kwin, beside maliit-keyboard, each
// in turn the input method KWin 5.27 starts, nested the same way, with the
// test's text client (its fields touched: KWin shows an input method for a
// touch).
//
// Every subject is a black box: what it does is read from the protocol log
// libwayland writes for it and for the application (WAYLAND_DEBUG, one
// clock for both), and from /proc.
// - key: from the pointer or touch event that types (the last one the
//   keyboard received before the text reached the application: a release
//   or a press) to the text at the application (text-input's
//   commit_string, or a key event for a keyboard that types keys);
// - show: from the activation reaching the keyboard (on input-method v2
//   the done that completes it) to its first frame committed after it;
// - start-up, on sway (KWin starts its input method itself): from the
//   launch, with a field already focused, to the keyboard's first frame;
// - memory: Private_Dirty and Pss of /proc/PID/smaps_rollup;
// - CPU per key: the process's user and system time over the keys, divided
//   by their number;
// - idle wake-ups: context switches of all its threads over a quiet
//   interval, per second.
// Latencies come from a pass with the protocol log on; memory, CPU and
// wake-ups from a second pass without it (the log costs CPU).

enum class Kind { Tovi, Squeekboard, Wvkbd, Maliit };

struct Subject
{
    Kind kind;
    QString name;
    bool alwaysShown; // no show to measure
};

inline const QVector<Subject> swaySubjects{{Kind::Tovi, QStringLiteral("tovi_keyboard"), false},
                                           {Kind::Squeekboard, QStringLiteral("squeekboard"), false},
                                           {Kind::Wvkbd, QStringLiteral("wvkbd"), true}};
inline const QVector<Subject> kwinSubjects{{Kind::Tovi, QStringLiteral("tovi_keyboard"), false},
                                           {Kind::Maliit, QStringLiteral("maliit-keyboard"), false}};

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
    int typedOnPress = 0;
    int typedOnRelease = 0;
    QVector<double> show;
    QVector<double> startup;
    QVector<double> dirtyStart, dirtyShown, dirtyKeys;
    QVector<double> pssStart, pssShown, pssKeys;
    QVector<double> cpuPerKey;
    QVector<double> idleHidden, idleShown;
};

// Runs the passes, one subject and one run at a time, into its Results.
class PeerBench
{
public:
    PeerBench(const Options &options, const KeyMap &keys);

    void latencyPass(const Subject &subject, int run, Results &results);
    void resourcePass(const Subject &subject, int run, Results &results);

private:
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


// Ends the program with the reason; a note goes to stderr with the time.
[[noreturn]] void fail(const QString &why);
void note(const QString &what);

#endif // PEERBENCH_H
