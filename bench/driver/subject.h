#ifndef SUBJECT_H
#define SUBJECT_H

#include "childprocess.h"

#include <QPointF>
#include <QRectF>
#include <QString>

class BenchCompositor;

struct ShowTimes
{
    double requested = 0; // the request left the driver
    double committed = 0; // the frame with the keyboard reached the compositor
    double presented = 0; // the compositor rendered it
};

// A program the benchmark measures: ours or the bare host. Every time is a
// benchNowMs() stamp taken by the driver.
class Subject
{
public:
    // How the platform service answers: at once, never, or every call
    // after SlowServiceMs.
    enum class Service { Healthy, Hanging, Slow };
    static constexpr int SlowServiceMs = 2000;

    explicit Subject(const QString &name);
    virtual ~Subject();

    QString name() const { return process.label(); }
    qint64 pid() const { return process.processId(); }

    // Launches it on the compositor. launchedAt is just before the fork,
    // readyAt when it reports itself ready.
    virtual bool start(BenchCompositor *compositor, double *launchedAt, double *readyAt) = 0;
    // Asks for the keyboard and waits until the compositor rendered it.
    virtual bool show(ShowTimes *times) = 0;
    virtual bool hide() = 0;
    // From the end of a touch on a letter key to the character's arrival.
    virtual bool typeKey(int holdMs, double *latencyMs) = 0;
    virtual bool hasNfc() const { return false; }
    // From the service's notification to the tag's text at the compositor.
    virtual bool readTag(double *latencyMs);
    // Whether it talks to the platform service, and puts that in a state.
    virtual bool hasService() const { return false; }
    virtual bool setService(Service service);
    // A thread that wakes on a fixed tick by design.
    virtual QString tickingThread() const { return QString(); }

    void stop();

protected:
    // Where the letter key is, given the keyboard's rectangle on the output.
    void setKeyboardRect(const QRectF &rect);
    // Taps the letter key; `released` is the compositor's answer after the
    // touch ended.
    bool tapKey(int holdMs, TimedLine *released);

    ChildProcess process;
    BenchCompositor *compositor;

private:
    QPointF key;
};

#endif // SUBJECT_H
