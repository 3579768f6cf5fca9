#ifndef KEYBOARDPROCESS_H
#define KEYBOARDPROCESS_H

#include "keymap.h"

#include <QObject>
#include <QPointF>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class TestCompositor;

// The shipped tovi_keyboard as a child process on a test compositor, typed
// on through the compositor's taps on its keys. Its log (stderr) is
// collected line by line; on failure the caller can print it.
class KeyboardProcess : public QObject
{
    Q_OBJECT

public:
    explicit KeyboardProcess(TestCompositor *compositor, QObject *parent = nullptr);
    ~KeyboardProcess() override;

    // The keyboard's waits for the platform service (KUVATimings), as the
    // test hook TOVI_TEST_HOOK_TIMINGS takes them: "replyTimeoutMs=800,...".
    // Empty (the default): the timings the keyboard ships with.
    void setTimings(const QString &timings) { timingsHook = timings; }

    // Starts the keyboard and waits until it has bound the input method.
    bool start();
    void stop();
    // Asks it to quit (SIGTERM) and waits for it to end; its exit code, or
    // -1 when it did not end in time or was killed by a signal.
    int terminate(int timeoutMs);
    // Waits for it to end on its own; its exit code, or -1.
    int waitForExit(int timeoutMs);
    bool isRunning() const;
    qint64 pid() const;
    // Resident memory of the process, in KiB (VmRSS), or -1.
    qint64 residentKiB() const { return statusKiB("VmRSS:"); }
    // Its resident anonymous memory (RssAnon): the heap and the like,
    // without the shared-memory buffers its window draws into, or -1.
    qint64 anonymousKiB() const { return statusKiB("RssAnon:"); }

    // A new field: activation, and the keyboard window mapped for it.
    bool show();
    // The field goes: deactivation, and the window unmapped.
    bool hide();
    // Where the keys are: by default the English (QWERTY) letters at
    // 800x480 on a display that is not large.
    void setKeyMap(const KeyMap &map) { keys = map; }
    const KeyMap &keyMap() const { return keys; }

    // Taps the key that produces `key` in the key map (Backspace for \b,
    // Return for \n), and waits for its commit.
    bool type(QChar key, QString *committed = nullptr, int timeoutMs = 5000);
    // Taps at `at` and waits for the commit (after a deletion if `deletes`).
    bool typeAt(const QPointF &at, QString *committed = nullptr, int timeoutMs = 5000,
                bool deletes = false);
    bool tap(const QPointF &at);
    QPointF keyPosition(QChar key) const;

    // Waits for a log line matching `pattern` and takes it (and every line
    // before it) out.
    bool waitForLog(const QRegularExpression &pattern, int timeoutMs = 5000);
    QStringList log() const { return lines; }
    void printLog() const;

private:
    void readLog();
    qint64 statusKiB(const char *field) const;

    TestCompositor *compositor;
    QProcess process;
    QByteArray pending;
    QStringList lines;
    int consumed = 0;
    KeyMap keys;
    QString timingsHook;
};

#endif // KEYBOARDPROCESS_H
