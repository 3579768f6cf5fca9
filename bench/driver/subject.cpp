/*
 * Drives any subject through the compositor. start launches the program and waits for the binding,
 * the first map and the first frame showing it. show and hide then toggle it by activate and
 * deactivate commands, and typeKey taps the key at the place the last map reported. Every method
 * but stop needs start to have set compositor first.
 */
#include "subject.h"

#include "benchcompositor.h"

namespace {

constexpr int StartTimeoutMs = 30000;

// "x,y,w,h" of the first rectangle of a region, as in a `map` line.
QRectF firstRect(const QByteArray &region)
{
    // "0,240,800,240;0,0,10,10" gives the rectangle at (0, 240) of 800x240. Anything but four
    // numbers in the first part gives an empty rectangle, whose top left is (0, 0).
    const QList<QByteArray> v = region.split(';').value(0).split(',');
    if (v.size() != 4)
        return QRectF();
    return QRectF(v.at(0).toDouble(), v.at(1).toDouble(), v.at(2).toDouble(), v.at(3).toDouble());
}

} // namespace

Subject::Subject(const QString &name, const QString &program)
    : process(name)
    , compositor(nullptr)
    , program(program)
{
}

Subject::~Subject() = default;

bool Subject::readTag(double *)
{
    return false;
}

bool Subject::setService(Service service)
{
    // Without a service only the healthy state can be had; Hanging and Slow fail.
    return service == Service::Healthy;
}

void Subject::stop()
{
    process.end();
}

bool Subject::start(BenchCompositor *on, StartTimes *times)
{
    compositor = on;
    QProcessEnvironment env = compositor->clientEnvironment();
    adaptEnvironment(&env);
    // The text client's window is no business of ours.
    compositor->drop("map");
    compositor->drop("frame");
    times->launched = process.launch(program, arguments(), env);
    TimedLine bound;
    if (!compositor->event("im_bound", &bound, StartTimeoutMs)) {
        process.report(QStringLiteral("never bound the input method"));
        return false;
    }
    times->bound = bound.at;
    // The presented time is that of the first frame after the map.
    return waitForMap(&times->mapped) && compositor->frameAfter(times->mapped, &times->presented);
}

bool Subject::waitForMap(double *mappedAt)
{
    TimedLine map;
    if (!compositor->event("map", &map, StartTimeoutMs))
        return false;
    // map <id> <app_id> <title> <x> <y> <w> <h> <region> <im>
    const QList<QByteArray> fields = map.text.split(' ');
    // Fewer than ten fields, or a last field other than "1", means the mapped window is not the
    // input method's.
    if (fields.size() < 10 || fields.last() != "1") {
        compositor->report(QStringLiteral("a window that is not the keyboard's mapped"));
        return false;
    }
    // The input region is the keyboard's strip.
    key = firstRect(fields.at(fields.size() - 2)).topLeft() + keyOffset;
    *mappedAt = map.at;
    return true;
}

bool Subject::show(ShowTimes *times)
{
    // Frames from before this activation must not count as this show's.
    compositor->drop("frame");
    TimedLine activated;
    if (!compositor->command("activate", &activated))
        return false;
    times->activated = activated.at;
    return waitForMap(&times->mapped) && compositor->frameAfter(times->mapped, &times->presented);
}

bool Subject::hide(double *latencyMs)
{
    TimedLine deactivated, unmapped;
    if (!compositor->command("deactivate", &deactivated) || !compositor->event("unmap", &unmapped))
        return false;
    // The latency is optional: with a null pointer only the unmap is waited for.
    if (latencyMs)
        *latencyMs = unmapped.at - deactivated.at;
    return true;
}

bool Subject::typeKey(int holdMs, double *latencyMs)
{
    // With key at (412.4, 320.6) and a hold of 50 ms the command is "tap 412 321 50".
    const QByteArray tap = "tap " + QByteArray::number(qRound(key.x())) + ' ' + QByteArray::number(qRound(key.y()))
        + ' ' + QByteArray::number(holdMs);
    TimedLine released, commit;
    if (!compositor->command(tap, &released) || !compositor->event("commit_string", &commit))
        return false;
    // The "h" key: anything else means the tap missed it.
    if (!commit.text.endsWith(" h")) {
        compositor->report(QStringLiteral("the key typed something else"));
        return false;
    }
    *latencyMs = commit.at - released.at;
    return true;
}
