#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalSocket;
class QProcess;
class QTemporaryDir;

// Drives tovi-test-compositor over its control socket: either a compositor of
// its own (start) or the one this test process runs under (attach). Events
// are queued as they arrive; waitForEvent consumes them in order per name.
class TestCompositor : public QObject
{
    Q_OBJECT

public:
    explicit TestCompositor(QObject *parent = nullptr);
    ~TestCompositor() override;

    // Launches the compositor in a private runtime dir and connects to it.
    bool start(const QSize &size = QSize(800, 480), const QStringList &options = {});
    // Connects to the compositor named by TOVI_COMPOSITOR_CONTROL.
    bool attach();
    // Quits a compositor started here (killing it if it does not quit);
    // detaches from an attached one.
    void stop();
    bool isConnected() const;

    QString waylandDisplay() const { return m_display; }
    QString runtimeDir() const { return m_runtimeDir; }
    QString controlPath() const { return m_controlPath; }
    // What a Qt client needs to show up on this compositor.
    QProcessEnvironment clientEnvironment() const;

    // Sends one command line and waits for its answer; false on `err` (the
    // reason goes to *error) or timeout.
    bool command(const QString &line, QString *error = nullptr, int timeoutMs = 5000);

    // Waits for the oldest not yet consumed event of that name and consumes it.
    bool waitForEvent(const QString &name, QStringList *args = nullptr, int timeoutMs = 5000);
    bool waitForEventBytes(const QString &name, QList<QByteArray> *args = nullptr, int timeoutMs = 5000);
    QList<QStringList> takeEvents(const QString &name);
    void clearEvents();

    // One entry per mapped window, bottom first: the arguments of its
    // `window` line as sent (escaped, space separated); see splitArgs.
    QStringList windows();

    // The output as grim reads it (the whole of it, or `region`); a null
    // image when grim fails, which it reports.
    QImage screenshot(const QRect &region = QRect()) const;
    // The same, written to `path` (its folder made first).
    bool saveScreenshot(const QString &path, const QRect &region = QRect()) const;

    // Text arguments on the control channel.
    static QString escape(const QByteArray &bytes);
    static QString escape(const QString &text) { return escape(text.toUtf8()); }
    static QByteArray unescape(const QByteArray &arg, bool *ok = nullptr);
    static QStringList splitArgs(const QString &args);

    // Path of the compositor binary this build uses.
    static QString compositorPath();

signals:
    void eventReceived(const QString &name, const QStringList &args);

private:
    struct Event
    {
        QString name;
        QList<QByteArray> args;
    };

    bool connectControl();
    void readControl();
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    int findEvent(const QString &name) const;
    static QStringList toStrings(const QList<QByteArray> &args);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess *m_process = nullptr;
    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QList<Event> m_events;
    QList<QByteArray> m_replies;
    QString m_display;
    QString m_runtimeDir;
    QString m_controlPath;
};
