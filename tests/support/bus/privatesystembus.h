#ifndef PRIVATESYSTEMBUS_H
#define PRIVATESYSTEMBUS_H

#include <QString>

class QProcess;

// A dbus-daemon of our own at the fixed system bus path
// /run/dbus/system_bus_socket, on a tmpfs mounted over /run/dbus. Only in a
// private mount namespace (tovi_add_test(... PRIVATE_BUS)); start() refuses
// otherwise, so the host's bus is never touched.
//
// Qt connects to the system bus once per process and does not reconnect, so
// start one bus per test executable, before anything uses
// QDBusConnection::systemBus(), and keep it for the whole run.
class PrivateSystemBus
{
public:
    enum class Config {
        Normal,
        ShortReplyTimeout, // the bus ends every wait for a reply after 250 ms
    };

    PrivateSystemBus();
    ~PrivateSystemBus();

    bool start(Config config = Config::Normal);
    void stop();

    // The socket file disappears and comes back; connections made before
    // stay up.
    bool hideSocket();
    bool restoreSocket();

    static QString address();
    static QString socketPath();
    QString errorString() const;

private:
    bool fail(const QString &problem);

    QProcess *daemon;
    bool mounted;
    QString problem;
};

#endif // PRIVATESYSTEMBUS_H
