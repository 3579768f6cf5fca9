#ifndef STANDINSERVICE_H
#define STANDINSERVICE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

// Runs tovi-kuva-standin's stand-in of com.tovi.KUVA on the private system
// bus and drives it through its stdin (see tools/kuva-standin/README.md).
// Every call the stand-in receives is collected; takeCalls() makes sure all
// calls this process made before are in. On any failure the stand-in's path,
// last output and stderr are printed. The destructor stops it.
class StandInService : public QObject
{
    Q_OBJECT

public:
    explicit StandInService(QObject *parent = nullptr);
    ~StandInService() override;

    // Starts it with the given system parameters (and system information
    // text, unless null) and waits until this process sees it own the name.
    bool start(const QMap<QString, QString> &parameters = {}, const QString &systemInfo = QString());
    // Sends one command and waits for its "ok". "drop" and "return" also
    // wait until this process has seen the name go or come back.
    bool command(const QString &line);
    // Sends all the commands at once (no "drop" or "return") and waits for
    // their "ok"s: a burst, as fast as the stand-in reads them.
    bool commands(const QStringList &lines);
    // How many replies of `method` the stand-in holds back now ("delay",
    // "hang"), and the most it held at once since the last question.
    bool held(const QString &method, int *now, int *most);
    // Has the process's KUVADBusClient test this stand-in and waits until it
    // has passed.
    bool connectClient(int timeoutMs = 5000);
    // Waits for a line on the stand-in's stdout and takes it out.
    bool waitForLine(const QString &prefix, int timeoutMs = 5000);
    bool waitForLine(const QRegularExpression &pattern, int timeoutMs = 5000);
    // The calls received so far, and takes them out: for one method its
    // arguments ("locale/keyboard/layout it_IT"), for all "METHOD ARGS".
    QStringList takeCalls(const QString &method = QString());
    void stop();

    bool isRunning() const;
    static QString program();

private:
    void readOutput();
    bool takeLine(const std::function<bool(const QString &)> &matches, int timeoutMs);
    bool syncCalls();
    bool waitForOwner(bool owned, const std::function<bool()> &action);
    void report(const QString &problem);

    QProcess process;
    QByteArray pending;
    QStringList lines;
    QList<QPair<QString, QString>> calls;
    int barriers;
};

#endif // STANDINSERVICE_H
