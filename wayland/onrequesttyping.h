#ifndef ONREQUESTTYPING_H
#define ONREQUESTTYPING_H

#include <QString>
#include <Qt>

class VirtualKeyboardDevice;

// The keyboard's keys where it was shown on request and no field is active:
// applications that never activate an input method (text-input v2 only,
// X11 through Xwayland) still read a keyboard. Every character goes out as
// a key of our virtual keyboard, to whatever has the keyboard focus; the
// keys sent as keys go as they do to a field.
class OnRequestTyping
{
public:
    // False when nothing could be sent for a key that has something to
    // send; the reason is in the log.
    static bool keyEvent(VirtualKeyboardDevice *device, Qt::Key key, const QString &text);
};

#endif // ONREQUESTTYPING_H
