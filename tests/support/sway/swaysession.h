#ifndef SWAYSESSION_H
#define SWAYSESSION_H

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;
class TestCompositor;

// A stock sway 1.7 as a window of a test compositor (its Wayland backend),
// run as an unprivileged user, since sway refuses to run as root. The test
// compositor's clicks reach sway as its pointer, and its screen is read with
// grim. Applications (zenity, foot) run as the same user; the keyboard runs
// as the test's own user, with sway's socket, the way an integrator's
// session starts it.
class SwaySession : public QObject
{
    Q_OBJECT

public:
    // sway's output, at the test compositor's top left corner.
    static constexpr int OutputWidth = 800;
    static constexpr int OutputHeight = 480;

    explicit SwaySession(TestCompositor &outer, QObject *parent = nullptr);
    ~SwaySession() override;

    // True once sway's output shows on the test compositor and its Wayland
    // and IPC sockets are there.
    bool start();
    // Whether the next start() runs Xwayland for X11 applications (off by
    // default); they are started with exec().
    void setXwayland(bool on) { m_xwayland = on; }
    // Runs a shell command through sway, as its own bindings would: with
    // sway's environment (DISPLAY for Xwayland among it).
    bool exec(const QString &command) const;
    // Ends sway, everything started in it and the keyboard; true if sway
    // ended by itself after being asked to.
    bool stop();
    bool isRunning() const;

    // A program in the session, as the session's user; its stdout is kept
    // (output()), its stderr goes to the session's log.
    QProcess *startClient(const QString &program, const QStringList &args,
                          const QProcessEnvironment &extra = QProcessEnvironment());
    // A file the session's user can write, in the session's folder.
    QString writableFile(const QString &name) const;
    QString readFile(const QString &name) const;

    // tovi_keyboard on sway with `extra` in its environment (after ending
    // the one running); waits for "Started" unless told not to.
    bool startKeyboard(const QProcessEnvironment &extra = QProcessEnvironment(),
                       bool waitForStart = true);
    QProcess *keyboard() const { return m_keyboard; }
    // The environment startKeyboard() gives it, for a keyboard of one's own.
    QProcessEnvironment keyboardEnvironment(
        const QProcessEnvironment &extra = QProcessEnvironment()) const;
    static QString keyboardPath();
    QStringList keyboardLog();
    // Waits for a line of the keyboard's log after the ones taken so far
    // that matches, and takes it (and the lines before it).
    bool waitForKeyboardLog(const QRegularExpression &pattern, int timeoutMs = 15000);
    // Takes every line so far: waits look only at what comes after.
    void skipKeyboardLog();
    // Whether a line of the log from the ones not yet taken matches.
    bool keyboardLogHas(const QRegularExpression &pattern);
    // The keyboard's exit status once it has ended by itself, or -1.
    int waitForKeyboardExit(int timeoutMs);

    // Clicks a point of sway's output.
    bool tap(const QPoint &at);
    // Presses the button at a point of sway's output and holds it down
    // until release().
    bool press(const QPoint &at);
    bool release();
    QImage screenshot() const;
    bool saveScreenshot(const QString &path) const;

    // swaymsg with these arguments; its output, parsed when it is JSON.
    QByteArray swaymsg(const QStringList &args) const;
    // The layout rectangle of the application with that app_id or title,
    // or an empty one.
    QRect windowRect(const QString &appId) const;
    // The titles of the application windows sway shows.
    QStringList windowTitles() const;

    QString log() const;
    // What a failed test leaves to read: the keyboard's log and the
    // session's on stderr, and sway's screen saved at `screenshotPath`.
    void reportFailure(const QString &screenshotPath);
    // The first report of a sanitizer in the keyboard's log, from where it
    // starts (the whole log would be cut short), or an empty text.
    QString sanitizerReport();
    QString socketName() const { return m_socket; }
    QString runtimeDir() const;

private:
    bool findSockets();
    QProcessEnvironment sessionEnvironment() const;
    QStringList asSessionUser(const QString &program, const QStringList &args) const;
    void readKeyboard();

    TestCompositor &m_outer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_sway = nullptr;
    QList<QProcess *> m_clients;
    QProcess *m_keyboard = nullptr;
    QByteArray m_keyboardPartial;
    QStringList m_keyboardLines;
    int m_keyboardTaken = 0;
    QString m_socket;
    QString m_ipc;
    QRect m_output;
    uint m_uid = 0;
    uint m_gid = 0;
    bool m_xwayland = false;
};

#endif // SWAYSESSION_H
