#include "keyboardsubject.h"

#include "benchcompositor.h"

namespace {

constexpr int StartTimeoutMs = 30000;

// "x,y,w,h" of the first rectangle of a region, as in a `map` line.
QRectF firstRect(const QByteArray &region)
{
    const QList<QByteArray> v = region.split(';').value(0).split(',');
    if (v.size() != 4)
        return QRectF();
    return QRectF(v.at(0).toDouble(), v.at(1).toDouble(), v.at(2).toDouble(), v.at(3).toDouble());
}

} // namespace

KeyboardSubject::KeyboardSubject(const QString &program, ChildProcess *standIn)
    : Subject(QStringLiteral("tovi_keyboard"))
    , program(program)
    , standIn(standIn)
{
}

QByteArray KeyboardSubject::tagText()
{
    return "04A1B2C3D4E5F6";
}

QByteArray KeyboardSubject::tagNotification()
{
    return "{\"tag\":{\"event\":1,\"uid\":\"" + tagText() + "\"}}";
}

bool KeyboardSubject::start(BenchCompositor *on, double *launchedAt, double *readyAt)
{
    compositor = on;
    QProcessEnvironment env = compositor->clientEnvironment();
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    // Only the start-up line: the other categories would add their own cost.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.keyboard.keyboard.debug=true"));
    *launchedAt = process.launch(program, {}, env);

    TimedLine started;
    if (!process.output().take([](const QByteArray &line) { return line.endsWith("tovi.keyboard.keyboard: Started"); },
                               StartTimeoutMs, &started)) {
        process.report(QStringLiteral("never said \"Started\""));
        return false;
    }
    *readyAt = started.at;
    // Bound before "Started"; the activation needs it.
    return compositor->event("im_bound");
}

bool KeyboardSubject::show(ShowTimes *times)
{
    times->requested = compositor->send("activate");
    TimedLine map;
    if (!compositor->reply() || !compositor->event("map", &map))
        return false;
    // map <id> <app_id> <title> <x> <y> <w> <h> <region> <im>
    const QList<QByteArray> fields = map.text.split(' ');
    if (fields.size() < 3 || fields.last() != "1") {
        compositor->report(QStringLiteral("a window that is not the keyboard's mapped"));
        return false;
    }
    // The window maps with the commit of its first frame.
    times->committed = map.at;
    setKeyboardRect(firstRect(fields.at(fields.size() - 2)));
    return compositor->sync(&times->presented);
}

bool KeyboardSubject::hide()
{
    return compositor->command("deactivate") && compositor->event("unmap");
}

bool KeyboardSubject::typeKey(int holdMs, double *latencyMs)
{
    TimedLine released, commit;
    if (!tapKey(holdMs, &released) || !compositor->event("commit_string", &commit))
        return false;
    *latencyMs = commit.at - released.at;
    return true;
}

bool KeyboardSubject::readTag(double *latencyMs)
{
    const double notified = standIn->send("notify " + tagNotification());
    TimedLine commit;
    if (!compositor->event("commit_string", &commit))
        return false;
    if (!commit.text.endsWith(' ' + tagText())) {
        compositor->report(QStringLiteral("the tag came out wrong"));
        return false;
    }
    *latencyMs = commit.at - notified;
    return true;
}

bool KeyboardSubject::tellStandIn(const QByteArray &command)
{
    standIn->send(command);
    const QByteArray verb = "ok " + command.left(command.indexOf(' '));
    if (standIn->output().take([&verb](const QByteArray &line) { return line == verb; }, 5000))
        return true;
    standIn->report(QStringLiteral("did not take \"%1\"").arg(QString::fromLocal8Bit(command)));
    return false;
}

bool KeyboardSubject::setService(Service service)
{
    const int delayMs = service == Service::Slow ? SlowServiceMs : 0;
    return tellStandIn(service == Service::Hanging ? "mode * hang" : "mode * normal")
        && tellStandIn("delay " + QByteArray::number(delayMs));
}
