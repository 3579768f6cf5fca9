#ifndef WESTONSESSION_H
#define WESTONSESSION_H

#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;
class TestCompositor;

// A stock Weston (desktop-shell, 800x480, pixman) running as a window of a
// test compositor through Weston's Wayland backend, so that the test
// compositor's taps become Weston's touches and its screen can be read
// with grim. Weston starts the given program as its input method, the way
// weston.ini's [input-method] path= does on a device.
class WestonSession : public QObject
{
    Q_OBJECT

public:
    // Weston's own output, and the colour its background is painted in
    // (where no window covers it).
    static constexpr int OutputWidth = 800;
    static constexpr int OutputHeight = 480;
    static constexpr QRgb Background = 0xff204060;

    explicit WestonSession(TestCompositor &outer, QObject *parent = nullptr);
    ~WestonSession() override;

    // Starts Weston with inputMethod as its input method. Weston's
    // environment, which the input method inherits, is the test's without
    // any Qt platform or input-method variable, plus `extra`. True once
    // Weston's output shows on the test compositor.
    bool start(const QString &inputMethod,
               const QProcessEnvironment &extra = QProcessEnvironment());
    // Ends Weston (and with it its input method); true if it ended by itself
    // after being asked to.
    bool stop();

    // What a client needs to connect to this Weston.
    QProcessEnvironment clientEnvironment() const;

    // Touches a point of Weston's output (its own coordinates).
    bool tap(const QPoint &at);
    // Weston's output as the test compositor shows it right now.
    QImage screenshot() const;
    bool saveScreenshot(const QString &path) const;

    // What Weston's clients wrote to stderr and stdout, its input method's
    // log among it, line by line; and Weston's own log.
    QStringList clientOutput();
    // Waits until a line of it contains `text`.
    bool waitForClientOutput(const QString &text, int timeoutMs = 15000);
    QString westonLog() const;
    // How often Weston has started its input method so far.
    int inputMethodLaunches() const;
    // The process id of Weston's running input method, 0 if there is none.
    qint64 inputMethodPid() const;
    qint64 westonPid() const;

private:
    bool findOutput();

    TestCompositor &m_outer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_weston = nullptr;
    QString m_socket;
    QString m_inputMethod;
    QRect m_output;
    QStringList m_clientOutput;
    QByteArray m_partial;
};

#endif
