#ifndef BENCHCOMPOSITOR_H
#define BENCHCOMPOSITOR_H

#include "childprocess.h"
#include "timedlines.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

class QLocalSocket;

// A tovi-test-compositor of its own, driven over its control socket. Replies
// ("ok", "err ...") and events come in one stream of stamped lines, in the
// order the compositor wrote them.
class BenchCompositor : public QObject
{
    Q_OBJECT

public:
    explicit BenchCompositor(const QString &program, QObject *parent = nullptr);
    ~BenchCompositor() override;

    bool start(const QSize &size = QSize(800, 480));
    void stop();

    // What a Qt client needs to show up here.
    QProcessEnvironment clientEnvironment() const;

    // Writes one command and returns benchNowMs() just before.
    double send(const QByteArray &line);
    // Waits for the answer to the oldest command not yet answered.
    bool reply(TimedLine *line = nullptr, int timeoutMs = 5000);
    bool command(const QByteArray &line, TimedLine *answer = nullptr, int timeoutMs = 5000);
    bool event(const QByteArray &name, TimedLine *line = nullptr, int timeoutMs = 5000);
    // `ok` of a sync: the next frame, with whatever was committed, has been
    // rendered. Returns when it came.
    bool sync(double *renderedAt);

    void report(const QString &problem) const;

private:
    QString program;
    ChildProcess process;
    std::unique_ptr<QTemporaryDir> runtimeDir;
    QLocalSocket *socket;
    TimedLines lines;
    QString display;
};

#endif // BENCHCOMPOSITOR_H
