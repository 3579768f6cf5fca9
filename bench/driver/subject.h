#ifndef SUBJECT_H
#define SUBJECT_H

#include "childprocess.h"

#include <QPointF>
#include <QProcessEnvironment>
#include <QRectF>
#include <QString>
#include <QStringList>

class BenchCompositor;

// Times of a start-up, on the driver's clock: the launch from the driver's
// own stamp, the rest from the compositor's.
struct StartTimes
{
    double launched = 0; // just before the fork
    double bound = 0; // the input method was bound, and activated
    double mapped = 0; // the keyboard's first buffer was committed
    double presented = 0; // the compositor rendered a frame with it
};

// Times of a later show, from the compositor's stamps.
struct ShowTimes
{
    double activated = 0; // the compositor sent `activate`
    double mapped = 0;
    double presented = 0;
};

// A program the benchmark measures, as an input method of the compositor:
// ours, the bare host or the floor. All are driven alike, through the
// compositor, and every time is read at the compositor.
class Subject
{
public:
    // How the platform service answers: at once, never, or every call
    // after SlowServiceMs.
    enum class Service { Healthy, Hanging, Slow };
    static constexpr int SlowServiceMs = 2000;

    Subject(const QString &name, const QString &program);
    virtual ~Subject();

    QString name() const { return process.label(); }
    qint64 pid() const { return process.processId(); }

    // Where the key that tap() touches is within the keyboard, in pixels
    // from its top left corner.
    void setKeyInKeyboard(const QPointF &offset) { keyOffset = offset; }

    // Launches it on a compositor where a text field has the focus, so that
    // it is activated as soon as it binds, and waits until its keyboard is
    // on the screen.
    bool start(BenchCompositor *compositor, StartTimes *times);
    // Activates it and waits until its keyboard is on the screen.
    bool show(ShowTimes *times);
    // Deactivates it and waits until its window is gone.
    bool hide(double *latencyMs = nullptr);
    // From the end of a touch on the letter key to its text at the
    // compositor.
    bool typeKey(int holdMs, double *latencyMs);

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
    virtual QStringList arguments() const { return {}; }
    virtual void adaptEnvironment(QProcessEnvironment *) const {}

    ChildProcess process;
    BenchCompositor *compositor;

private:
    // Waits for the keyboard's window to map; it tells where the keyboard,
    // and with it the key, is.
    bool waitForMap(double *mappedAt);

    QString program;
    QPointF keyOffset;
    QPointF key;
};

#endif // SUBJECT_H
