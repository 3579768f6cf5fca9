#include "barehostsubject.h"

#include "benchcompositor.h"

namespace {
constexpr int StartTimeoutMs = 30000;
constexpr int AnswerTimeoutMs = 5000;
} // namespace

BareHostSubject::BareHostSubject(const QString &program)
    : Subject(QStringLiteral("bare host"))
    , program(program)
{
}

bool BareHostSubject::start(BenchCompositor *on, double *launchedAt, double *readyAt)
{
    compositor = on;
    QProcessEnvironment env = compositor->clientEnvironment();
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    *launchedAt = process.launch(program, {}, env);
    // Ready is its first frame on the screen.
    return compositor->event("map", nullptr, StartTimeoutMs) && compositor->sync(readyAt);
}

bool BareHostSubject::answer(const QByteArray &prefix, TimedLine *line)
{
    if (process.output().takePrefix(prefix, AnswerTimeoutMs, line))
        return true;
    process.report(QStringLiteral("no \"%1\" line").arg(QString::fromLocal8Bit(prefix)));
    return false;
}

bool BareHostSubject::show(ShowTimes *times)
{
    times->requested = process.send("show");
    TimedLine shown;
    if (!answer("shown ", &shown))
        return false;
    const QList<QByteArray> v = shown.text.split(' ');
    if (v.size() != 5)
        return false;
    // The window sits at 0,0, so its coordinates are the output's.
    setKeyboardRect(QRectF(v.at(1).toDouble(), v.at(2).toDouble(), v.at(3).toDouble(), v.at(4).toDouble()));
    // It reports the frame once it is swapped, that is committed.
    times->committed = shown.at;
    return compositor->sync(&times->presented);
}

bool BareHostSubject::hide()
{
    process.send("hide");
    return answer("hidden", nullptr);
}

bool BareHostSubject::typeKey(int holdMs, double *latencyMs)
{
    TimedLine released, text;
    if (!tapKey(holdMs, &released) || !answer("text ", &text))
        return false;
    *latencyMs = text.at - released.at;
    return true;
}
