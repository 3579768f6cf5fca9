/*
 * Drives the keyboard subject. A fixed tag is announced through standIn and must come back as the
 * tail of a commit_string on the compositor. The service mode and delay are set by commands that
 * standIn confirms with an "ok" line.
 */
#include "keyboardsubject.h"

#include "benchcompositor.h"

KeyboardSubject::KeyboardSubject(const QString &program, ChildProcess *standIn)
    : Subject(QStringLiteral("tovi_keyboard"), program)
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

void KeyboardSubject::adaptEnvironment(QProcessEnvironment *env) const
{
    // It disables window decorations itself.
    env->insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
}

// Latency runs from just before the notify line is written until the compositor's stamp on the
// commit_string.
bool KeyboardSubject::readTag(double *latencyMs)
{
    const double notified = standIn->send("notify " + tagNotification());
    TimedLine commit;
    if (!compositor->event("commit_string", &commit))
        return false;
    // The commit line must end with a space followed by the tag text.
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
    // The expected reply is "ok" plus the command's first word, so "mode * hang" waits for "ok
    // mode".
    const QByteArray verb = "ok " + command.left(command.indexOf(' '));
    if (standIn->output().take([&verb](const QByteArray &line) { return line == verb; }, 5000))
        return true;
    standIn->report(QStringLiteral("did not take \"%1\"").arg(QString::fromLocal8Bit(command)));
    return false;
}

bool KeyboardSubject::setService(Service service)
{
    // Only Slow sets a delay, SlowServiceMs. Hanging and Healthy set it back to 0, and only
    // Hanging sets the hang mode.
    const int delayMs = service == Service::Slow ? SlowServiceMs : 0;
    return tellStandIn(service == Service::Hanging ? "mode * hang" : "mode * normal")
        && tellStandIn("delay " + QByteArray::number(delayMs));
}
