/*
 * Wraps QProcess so that a child's merged stdout and stderr flow into a TimedLines buffer, which
 * is closed when the process finishes. The child also gets SIGKILL when the driver dies. launch()
 * and send() return the driver's time just before they act, to measure from.
 */
#include "childprocess.h"

#include "benchclock.h"

#include <QDebug>

#include <csignal>
#include <sys/prctl.h>

ChildProcess::ChildProcess(const QString &label, QObject *parent)
    : QProcess(parent)
    , name(label)
{
    // With the channels merged, readyReadStandardOutput carries stderr too, and a single buffer
    // holds everything in order.
    setProcessChannelMode(QProcess::MergedChannels);
    connect(this, &QProcess::readyReadStandardOutput, this, [this] { lines.feed(readAllStandardOutput()); });
    // What is left is drained before closing, so lines printed just before exit are kept.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this] {
        lines.feed(readAllStandardOutput());
        lines.close();
    });
}

ChildProcess::~ChildProcess()
{
    end();
}

double ChildProcess::launch(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &environment)
{
    // A relaunch starts with no lines from the previous process.
    lines.reopen();
    setProcessEnvironment(environment);
    const double at = benchNowMs();
    start(program, arguments);
    // A failed start is only reported, and the time is still returned.
    if (!waitForStarted(5000))
        report(QStringLiteral("does not start: ") + errorString());
    return at;
}

double ChildProcess::send(const QByteArray &line)
{
    const double at = benchNowMs();
    write(line + '\n');
    waitForBytesWritten(1000);
    return at;
}

void ChildProcess::end(int timeoutMs)
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    // This can take up to twice timeoutMs: first terminate and wait, then kill and wait again.
    if (!waitForFinished(timeoutMs)) {
        kill();
        waitForFinished(timeoutMs);
    }
}

void ChildProcess::report(const QString &problem) const
{
    qWarning().noquote() << name + QStringLiteral(": ") + problem;
    const QString said = lines.recent();
    if (!said.isEmpty())
        qWarning().noquote() << name + QStringLiteral(" said last:\n") + said;
}

// Runs in the child between fork and exec. PR_SET_PDEATHSIG makes the kernel send it SIGKILL when
// the parent thread exits.
void ChildProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}
