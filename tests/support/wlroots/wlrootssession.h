#ifndef WLROOTSSESSION_H
#define WLROOTSSESSION_H

#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;
class TestCompositor;

// A stock wlroots compositor (sway, labwc) as a window of a test compositor
// (its Wayland backend), run as an unprivileged user, since such compositors
// refuse or ought not to run as root. The test compositor's clicks reach it
// as its pointer, and its screen is read with grim. Applications run as the
// same user; the keyboard runs as the test's own user, with the session's
// socket, the way an integrator's session starts it. What differs between
// the compositors (configuration, command line, sockets) is the subclass's.
class WlrootsSession : public QObject
{
    Q_OBJECT

public:
    // The session's output, at the test compositor's top left corner.
    static constexpr int OutputWidth = 800;
    static constexpr int OutputHeight = 480;

    explicit WlrootsSession(TestCompositor &outer, QObject *parent = nullptr);
    ~WlrootsSession() override;

    // True once the compositor's output shows on the test compositor and
    // its sockets are there.
    bool start();
    // Ends the compositor, everything started in it and the keyboard; true
    // if the compositor ended by itself after being asked to.
    bool stop();
    bool isRunning() const;

    // A program in the session, as the session's user; its stdout is kept
    // (output()), its stderr goes to the session's log.
    QProcess *startClient(const QString &program, const QStringList &args,
                          const QProcessEnvironment &extra = QProcessEnvironment());
    // A file the session's user can write, in the session's folder.
    QString writableFile(const QString &name) const;
    QString readFile(const QString &name) const;

    // tovi_keyboard in the session with `extra` in its environment (after
    // ending the one running); waits for "Started" unless told not to.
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
    // The size the compositor last configured the keyboard's layer surface
    // with, as the keyboard logs it; invalid before the first configure.
    QSize layerSurfaceSize();
    // The keyboard's exit status once it has ended by itself, or -1.
    int waitForKeyboardExit(int timeoutMs);

    // Clicks a point of the session's output.
    bool tap(const QPoint &at);
    // Presses the button at a point of the session's output and holds it
    // down until release().
    bool press(const QPoint &at);
    bool release();
    QImage screenshot() const;
    bool saveScreenshot(const QString &path) const;

    QString log() const;
    // What a failed test leaves to read: the keyboard's log and the
    // session's on stderr, and the session's screen saved at
    // `screenshotPath`.
    void reportFailure(const QString &screenshotPath);
    // The first report of a sanitizer in the keyboard's log, from where it
    // starts (the whole log would be cut short), or an empty text.
    QString sanitizerReport();
    QString socketName() const { return m_socket; }
    QString runtimeDir() const;

protected:
    // The compositor's name, for the log file and the messages.
    virtual QString name() const = 0;
    // Writes the compositor's configuration into `dir` (readable by the
    // session's user) and returns its arguments, none if it cannot.
    virtual QStringList prepare(const QString &dir) = 0;
    // Whether, besides the Wayland socket, everything the subclass needs is
    // in the runtime folder yet.
    virtual bool socketsReady(const QString &runtimeDir) { Q_UNUSED(runtimeDir) return true; }
    QString sessionPath(const QString &name) const;

private:
    bool findSockets();
    QProcessEnvironment sessionEnvironment() const;
    QStringList asSessionUser(const QString &program, const QStringList &args) const;
    void readKeyboard();

    TestCompositor &m_outer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_compositor = nullptr;
    QList<QProcess *> m_clients;
    QProcess *m_keyboard = nullptr;
    QByteArray m_keyboardPartial;
    QStringList m_keyboardLines;
    int m_keyboardTaken = 0;
    QString m_name;
    QString m_socket;
    QRect m_output;
    uint m_uid = 0;
    uint m_gid = 0;
};

#endif // WLROOTSSESSION_H
