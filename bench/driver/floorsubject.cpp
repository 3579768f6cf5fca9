/*
 * Runs the minimal input method with the keyboard size as its one argument, for example "800x240".
 */
#include "floorsubject.h"

FloorSubject::FloorSubject(const QString &program, const QSize &keyboardSize)
    : Subject(QStringLiteral("floor"), program)
    , keyboardSize(keyboardSize)
{
}

QStringList FloorSubject::arguments() const
{
    return {QStringLiteral("%1x%2").arg(keyboardSize.width()).arg(keyboardSize.height())};
}
