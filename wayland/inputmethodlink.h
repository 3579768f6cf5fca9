#ifndef INPUTMETHODLINK_H
#define INPUTMETHODLINK_H

#include <QByteArray>
#include <QObject>
#include <QVector>

#include <cstdint>

struct wl_registry;
class VirtualKeyboardDevice;

// One family of the compositor's input-method protocols, seen from the
// keyboard: it tells when a field becomes active and what it reports, and
// carries text, deletions and keys to the field it holds. Each family turns
// its own events into these few, so that the text gate, the field state and
// the panel serve every family alike.
class InputMethodLink : public QObject
{
    Q_OBJECT

public:
    // A global the compositor announced, as the registry listed it.
    struct Global
    {
        uint32_t name;
        QByteArray interface;
        uint32_t version;
    };

    using QObject::QObject;

    // Called once the keyboard listens to the link's signals: a link whose
    // compositor may refuse it at once asks here. The caller's round trip
    // after it brings the answer.
    virtual void start() {}

    // The link holds a field: text and keys sent now reach it (the field may
    // have been deactivated since; it is held until the next activation).
    virtual bool hasField() const = 0;

    // `text` is UTF-8, whole characters, small enough for one message.
    virtual void commitString(const QByteArray &text) = 0;
    // Deletes `bytes` bytes of the field's text right before the cursor.
    virtual void deleteBeforeCursor(uint32_t bytes) = 0;
    // Whether a deletion may go to a field that has never reported its
    // text: a field that keeps its text to itself may not take deletions
    // either, and then Backspace must go as the key.
    virtual bool canDeleteUnreportedText() const { return true; }
    // An XKB key symbol, pressed and released; `time` as the protocol wants it.
    virtual void sendKeysym(uint32_t sym) = 0;
    // Whether the protocol has a way to ask the compositor to deactivate
    // the held field; without one the keyboard hides on its own side.
    virtual bool canRequestDeactivate() const = 0;
    virtual void requestDeactivate() = 0;

    // Our keyboard device on the seat, where the compositor offers one:
    // with it the keyboard can type where no field is active. Null otherwise.
    virtual VirtualKeyboardDevice *keyboardDevice() const { return nullptr; }

    // How long a deactivation may wait for the activation of the next field
    // before the keyboard hides: 0 where the compositor sends a focus move
    // from field to field in one go.
    virtual int focusMoveGraceMs() const { return 0; }

    // Destroys every protocol object; nothing arrives or leaves afterwards.
    virtual void release() = 0;

    static const Global *find(const QVector<Global> &globals, const char *interface);

signals:
    // A field is active: a new one, or the same one again after a
    // deactivation. Either way nothing is known about it yet.
    void activated();
    void deactivated();
    // The field's text around the cursor, and the cursor, in bytes.
    void surroundingTextChanged(const QByteArray &text, uint32_t cursor);
    // The field's kind, as text-input v1 spells it (hint bits, purpose).
    void contentTypeChanged(uint32_t hint, uint32_t purpose);
    // Another input method holds the seat: this link will never serve a
    // field, and has let go of everything.
    void unavailable();
};

#endif // INPUTMETHODLINK_H
