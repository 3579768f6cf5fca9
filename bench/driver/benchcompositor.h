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
// ("ok", "err ...") and events come in one stream of lines, in the order the
// compositor wrote them, each with the compositor's time stamp of when it
// wrote it (on the driver's clock, see benchNowMs()).
class BenchCompositor : public QObject
{
    Q_OBJECT

public:
    BenchCompositor(const QString &program, const QString &textClientProgram, QObject *parent = nullptr);
    ~BenchCompositor() override;

    bool start(const QSize &size = QSize(800, 480));
    void stop();

    // What a Qt client needs to show up here.
    QProcessEnvironment clientEnvironment() const;

    // Starts the text client and touches one of its fields, which then has
    // the focus: the next input method to bind is activated for it at once.
    bool focusTextField();

    // Writes one command and returns benchNowMs() just before.
    double send(const QByteArray &line);
    // Waits for the answer to the oldest command not yet answered.
    bool reply(TimedLine *line = nullptr, int timeoutMs = 5000);
    bool command(const QByteArray &line, TimedLine *answer = nullptr, int timeoutMs = 5000);
    bool event(const QByteArray &name, TimedLine *line = nullptr, int timeoutMs = 5000);
    // When the first frame rendered after `at` was (the frame that shows
    // what was committed at `at`).
    bool frameAfter(double at, double *renderedAt);
    // Forgets the events of that name that came so far.
    void drop(const QByteArray &name);
    // `ok` of a sync: the next frame, with whatever was committed, has been
    // rendered. Returns when that was.
    bool sync(double *renderedAt);

    void report(const QString &problem) const;

private:
    QString program;
    QString textClientProgram;
    ChildProcess process;
    ChildProcess textClient;
    std::unique_ptr<QTemporaryDir> runtimeDir;
    QLocalSocket *socket;
    TimedLines lines;
    QString display;
};

#endif // BENCHCOMPOSITOR_H
