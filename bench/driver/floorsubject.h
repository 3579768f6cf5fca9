#ifndef FLOORSUBJECT_H
#define FLOORSUBJECT_H

#include "subject.h"

#include <QSize>

// The least an input method can do (bench/floor), in C: the floor under
// both keyboards.
class FloorSubject : public Subject
{
public:
    FloorSubject(const QString &program, const QSize &keyboardSize);

protected:
    QStringList arguments() const override;

private:
    QSize keyboardSize;
};

#endif // FLOORSUBJECT_H
