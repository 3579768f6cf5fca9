#ifndef INPUTMETHODV2LINK_H
#define INPUTMETHODV2LINK_H

#include "inputmethodlink.h"

#include <memory>

struct wl_seat;
struct zwp_input_method_manager_v2;
struct zwp_input_method_v2;
struct zwp_input_method_v2_listener;
struct zwp_virtual_keyboard_manager_v1;
class VirtualKeyboardDevice;

// input-method-unstable-v2, as wlroots compositors (sway, phoc) offer it:
// one input method object for the seat, whose state arrives in groups that
// take effect at "done". Text goes out with commit_string and a commit;
// keys go out through a virtual keyboard of our own on the same seat.
class InputMethodV2Link : public InputMethodLink
{
    Q_OBJECT

public:
    // Null unless the compositor offers zwp_input_method_manager_v2,
    // zwp_virtual_keyboard_manager_v1 and a seat.
    static InputMethodV2Link *create(wl_registry *registry, const QVector<Global> &globals,
                                     QObject *parent = nullptr);
    // Asks to be the seat's input method; the compositor answers
    // ("unavailable", or the field's state) by the next round trip.
    void start() override;
    ~InputMethodV2Link() override;

    // What this family needs of the compositor that it does not offer;
    // empty when it offers everything.
    static QStringList missingGlobals(const QVector<Global> &globals);

    // text-input v3 content types, as text-input v1 spells them (the
    // values the keyboard's field knows).
    struct ContentType
    {
        uint32_t hint;
        uint32_t purpose;
    };
    static ContentType v1ContentType(uint32_t v3Hint, uint32_t v3Purpose);

    // Only while a field is active: the seat has one input method object
    // for every field, and whatever is sent on it after a deactivation
    // reaches the field, or the surface, the compositor focuses next.
    bool hasField() const override { return inputMethod && active; }
    void commitString(const QByteArray &text) override;
    void deleteSurrounding(const SurroundingText::Deletion &deletion) override;
    TextEditing textEditing() const override
    {
        TextEditing editing;
        // text-input v3 clients that never send their text (terminals such
        // as foot) ignore deletions.
        editing.deletesUnreportedText = false;
        // Nor is a field without a report empty. The compositor passes a
        // field's text on only where the client sent it along with turning
        // text input on (sway keeps to what it offered then); Chromium
        // sends its text only after the compositor's first answer, so a
        // field of its that already holds text is never heard, and taking
        // it for empty put a capital in the middle of a word.
        editing.unreportedTextIsEmpty = false;
        // text-input v3 counts a deletion from the cursor leaving the
        // selection out, and clients differ on what becomes of it
        // (Chromium refuses a deletion that does not cover it).
        editing.deletesSelection = false;
        // Chromium answers a commit with the text from before it, and
        // reports the commit only with the next one.
        editing.reportsMayLag = true;
        // foot drops committed text that the compositor sends while foot's
        // own report of its cursor (sent after every echo) is on its way:
        // under load a quick second key was lost. A terminal reads keys as
        // well as any application, and keys are never dropped.
        editing.typesTerminalTextAsKeys = true;
        return editing;
    }
    void sendKeysym(uint32_t sym) override;
    // The protocol has no way to ask for a deactivation.
    bool canRequestDeactivate() const override { return false; }
    void requestDeactivate() override {}
    // When the focus moves to another application's field, sway and phoc
    // send the deactivation when the old application lets go and the
    // activation when the new one takes the field: a few milliseconds
    // apart, never in one go. Hiding in between would take the keyboard
    // down and put it up again, and make every application lay itself out
    // twice (the keyboard's room comes and goes).
    int focusMoveGraceMs() const override { return 150; }
    VirtualKeyboardDevice *keyboardDevice() const override { return keys.get(); }
    void release() override;

private:
    InputMethodV2Link(wl_registry *registry, const QVector<Global> &globals, QObject *parent);

    static const zwp_input_method_v2_listener listener;
    static void handleActivate(void *data, zwp_input_method_v2 *inputMethod);
    static void handleDeactivate(void *data, zwp_input_method_v2 *inputMethod);
    static void handleSurroundingText(void *data, zwp_input_method_v2 *inputMethod,
                                      const char *text, uint32_t cursor, uint32_t anchor);
    static void handleTextChangeCause(void *data, zwp_input_method_v2 *inputMethod, uint32_t cause);
    static void handleContentType(void *data, zwp_input_method_v2 *inputMethod, uint32_t hint,
                                  uint32_t purpose);
    static void handleDone(void *data, zwp_input_method_v2 *inputMethod);
    static void handleUnavailable(void *data, zwp_input_method_v2 *inputMethod);

    void done();

    // What arrived since the last "done"; it takes effect at the next one.
    struct Pending
    {
        bool activateSeen = false;
        bool active = false;
        bool textSeen = false;
        QByteArray text;
        uint32_t cursor = 0;
        uint32_t anchor = 0;
        SurroundingText::Cause cause = SurroundingText::Cause::InputMethod;
        bool contentTypeSeen = false;
        uint32_t hint = 0;
        uint32_t purpose = 0;
    };

    wl_seat *seat = nullptr;
    zwp_input_method_manager_v2 *manager = nullptr;
    zwp_virtual_keyboard_manager_v1 *keyboardManager = nullptr;
    zwp_input_method_v2 *inputMethod = nullptr;
    std::unique_ptr<VirtualKeyboardDevice> keys;

    Pending pending;
    bool active = false;
    // The number of "done" events so far: the serial of our commits, by
    // which the compositor can tell which state a commit was made for.
    uint32_t doneCount = 0;
};

#endif // INPUTMETHODV2LINK_H
