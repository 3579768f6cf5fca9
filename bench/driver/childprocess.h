#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include "timedlines.h"

#include <QProcess>

// A process under the driver, its stdout and stderr merged into stamped
// lines. It dies with the driver, so an aborted run leaves nothing behind.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    explicit ChildProcess(const QString &label, QObject *parent = nullptr);
    ~ChildProcess() override;

    QString label() const { return name; }
    TimedLines &output() { return lines; }

    // Starts it and returns benchNowMs() just before the fork.
    double launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    // Writes one line to its stdin and returns benchNowMs() just before.
    double send(const QByteArray &line);
    // SIGTERM, then SIGKILL if it does not go within timeoutMs.
    void end(int timeoutMs = 3000);
    // Prints why something failed and what the process said last.
    void report(const QString &problem) const;

protected:
    void setupChildProcess() override;

private:
    QString name;
    TimedLines lines;
};

#endif // CHILDPROCESS_H
