#ifndef BUSMONITOR_H
#define BUSMONITOR_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

// dbus-monitor on the private system bus, watching the method calls to the
// bus daemon itself: what this process asks the daemon (and waits for when a
// proxy or a subscription asks it). start() returns once the monitor sees
// our calls.
class BusMonitor : public QObject
{
    Q_OBJECT

public:
    explicit BusMonitor(QObject *parent = nullptr);
    ~BusMonitor() override;

    bool start();
    // The first argument of every call of `member` that this process's
    // system bus connection made to the daemon so far.
    QStringList callsFromUs(const QString &member);

private:
    // Sends a marked call and waits until the monitor has printed it: by
    // then it has printed every call we made before.
    bool sync(int timeoutMs = 5000);
    void readOutput();

    QProcess process;
    QByteArray pending;
    // "SENDER MEMBER FIRST-ARGUMENT" per call.
    QStringList calls;
    QString lastHeader;
    int barriers = 0;
};

#endif // BUSMONITOR_H
