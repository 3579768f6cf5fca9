#include "subject.h"

#include "benchcompositor.h"

Subject::Subject(const QString &name)
    : process(name)
    , compositor(nullptr)
{
}

Subject::~Subject() = default;

bool Subject::readTag(double *)
{
    return false;
}

bool Subject::setService(Service service)
{
    return service == Service::Healthy;
}

void Subject::stop()
{
    process.end();
}

void Subject::setKeyboardRect(const QRectF &rect)
{
    // The "h" key of the stock English layout: seventh of the second row of
    // four.
    key = QPointF(rect.x() + rect.width() * 0.5275, rect.y() + rect.height() * 0.344);
}

bool Subject::tapKey(int holdMs, TimedLine *released)
{
    const QByteArray tap = "tap " + QByteArray::number(qRound(key.x())) + ' '
        + QByteArray::number(qRound(key.y())) + ' ' + QByteArray::number(holdMs);
    return compositor->command(tap, released);
}
