#ifndef TOVIKEYBOARDOSK_H
#define TOVIKEYBOARDOSK_H

#include <QObject>

class ToviKeyboardWayland;

// The keyboard's show and hide on the session bus, under the name and
// interface shells already call: name and object sm.puri.OSK0 and
// /sm/puri/OSK0, SetVisible(b) and the property Visible. The name is taken
// only when it is free (another keyboard that holds it keeps it), and not
// at all without a session bus.
class ToviKeyboardOsk : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Visible READ isVisible)

public:
    explicit ToviKeyboardOsk(ToviKeyboardWayland *keyboard, QObject *parent = nullptr);

    // Registers the object and asks for the name, without waiting for the
    // bus's answer; false without a session bus.
    bool publish();

    bool isVisible() const;

public slots:
    void SetVisible(bool visible);

private:
    void visibilityChanged(bool visible);

    ToviKeyboardWayland *keyboard;
};

#endif // TOVIKEYBOARDOSK_H
