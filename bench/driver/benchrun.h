#ifndef BENCHRUN_H
#define BENCHRUN_H

#include "figure.h"
#include "subject.h"

#include <QMap>
#include <QString>

class BenchCompositor;

struct BenchPlan
{
    // Start-ups per run, each on a fresh compositor; the figure is their
    // median, and the last one goes on to the other measurements.
    int starts = 5;
    // Start-ups per run with the platform service hanging, and again with
    // it slow, for a subject that has one.
    int serviceStarts = 3;
    // Only the start-up figures, to compare start-up changes in seconds
    // rather than in the half hour of a whole run.
    bool startsOnly = false;
    int shows = 200;
    int taps = 500;
    int tapHoldMs = 60;
    int tags = 100;
    int cycles = 1000;
    int keys = 10000;
    // Holds of the many keys that only load the memory.
    int fastHoldMs = 10;
    int idleSeconds = 60;
};

// One pass of every measurement over one subject, each start-up on a fresh
// compositor.
class BenchRun
{
public:
    BenchRun(const BenchPlan &plan, const QString &compositorProgram, const QString &textClientProgram);

    bool run(Subject *subject, QMap<Figure, double> *figures);

private:
    bool measure(Subject *subject, BenchCompositor *compositor, QMap<Figure, double> *figures);
    // Start-up and a later show, on a fresh compositor each time, with the
    // service in the given state.
    bool measureService(Subject *subject, Subject::Service service, QMap<Figure, double> *figures);
    // A fresh compositor with a focused text field, and the subject started
    // on it.
    bool startOn(BenchCompositor *compositor, Subject *subject, StartTimes *times);
    // Waits out the frame of the last change and one frame period more, so
    // that the next show finds the compositor idle, not in the pacing
    // interval that follows a frame.
    static bool quiesce(BenchCompositor *compositor);
    // Lets the event loop run (and the children's output drain) for a while;
    // only between measurements.
    static void pause(int ms);

    BenchPlan plan;
    QString compositorProgram;
    QString textClientProgram;
};

#endif // BENCHRUN_H
