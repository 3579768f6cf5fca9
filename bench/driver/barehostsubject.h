#ifndef BAREHOSTSUBJECT_H
#define BAREHOSTSUBJECT_H

#include "subject.h"

// The bare Qt Virtual Keyboard host (bench/barehost): an input method of the
// compositor like ours, without window decorations like ours.
class BareHostSubject : public Subject
{
public:
    // With `screenWindow`, the host draws in a window like tovi_keyboard's:
    // the screen but its top row, translucent, the panel at the bottom.
    explicit BareHostSubject(const QString &program, bool screenWindow = false);

protected:
    void adaptEnvironment(QProcessEnvironment *env) const override;

private:
    bool screenWindow;
};

#endif // BAREHOSTSUBJECT_H
