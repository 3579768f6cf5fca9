#ifndef INPUTMETHODLINK_H
#define INPUTMETHODLINK_H

#include "surroundingtext.h"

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

    // The link holds a field: text and keys sent now reach it. A family
    // with an object per field holds it until the next activation, also
    // after its deactivation; one without holds it only while it is active.
    virtual bool hasField() const = 0;

    // `text` is UTF-8, whole characters, small enough for one message.
    virtual void commitString(const QByteArray &text) = 0;
    // Deletes `deletion.length` bytes of the field's text from
    // `deletion.index` bytes before the cursor; the deletion ends at the
    // cursor unless it covers a selection.
    virtual void deleteSurrounding(const SurroundingText::Deletion &deletion) = 0;

    // How far the field's text, as this family reports it, can be edited
    // with deletions; where it cannot, Backspace goes as the key.
    struct TextEditing
    {
        // A deletion may go to a field that has never reported its text: a
        // field that keeps its text to itself may not take deletions
        // either.
        bool deletesUnreportedText = true;
        // A field that has not reported its text holds none: its first
        // letter starts a sentence.
        bool unreportedTextIsEmpty = true;
        // A deletion can cover the selection the field reported.
        bool deletesSelection = true;
        // The field's report may lag the keyboard's own commits: its text
        // is current only once the field has reported what the keyboard's
        // copy holds.
        bool reportsMayLag = false;
        // A terminal's characters go as keys of our keyboard device, where
        // there is one, rather than as committed text.
        bool typesTerminalTextAsKeys = false;
    };
    virtual TextEditing textEditing() const { return TextEditing(); }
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
    // The field's text around the cursor, its cursor and the other end of
    // its selection, in bytes, and why it changed where the family says.
    void surroundingTextChanged(const QByteArray &text, uint32_t cursor, uint32_t anchor,
                                SurroundingText::Cause cause);
    // The field's kind, as text-input v1 spells it (hint bits, purpose).
    void contentTypeChanged(uint32_t hint, uint32_t purpose);
    // Another input method holds the seat: this link will never serve a
    // field, and has let go of everything.
    void unavailable();
};

#endif // INPUTMETHODLINK_H
