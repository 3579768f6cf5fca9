#ifndef BAREHOSTSUBJECT_H
#define BAREHOSTSUBJECT_H

#include "subject.h"

// The bare Qt Virtual Keyboard host (bench/barehost): an input method of the
// compositor like ours, without window decorations like ours.
class BareHostSubject : public Subject
{
public:
    explicit BareHostSubject(const QString &program);

protected:
    void adaptEnvironment(QProcessEnvironment *env) const override;
};

#endif // BAREHOSTSUBJECT_H
