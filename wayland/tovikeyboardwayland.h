#ifndef TOVIKEYBOARDWAYLAND_H
#define TOVIKEYBOARDWAYLAND_H

#include "inputmethodlink.h"
#include "surroundingtext.h"
#include "textgate.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
class NFCThread;
class QTimer;
class RequestPacer;
class VirtualKeyboardDevice;

// The keyboard's side of the compositor's input-method protocol: follows
// activations, keeps a copy of the text around the client's cursor and sends
// the keys the operator presses and the tags read to the field they belong
// to. The protocol family the compositor speaks is behind an
// InputMethodLink; everything the operator knows is here, once.
class ToviKeyboardWayland : public QObject
{
    Q_OBJECT

public:
    static ToviKeyboardWayland *instance();

    explicit ToviKeyboardWayland(QObject *parent = nullptr);
    ~ToviKeyboardWayland() override;

    // False when the compositor offers no input method the keyboard speaks,
    // or another input method holds the seat; it has said so in the log,
    // and the keyboard cannot serve.
    bool isBound() const { return link != nullptr && !unavailable; }

    // True while the compositor has an active text input for us. Start-up
    // reads it because an activation can arrive before anyone is connected.
    bool isActive() const { return active; }

    // The field that is active now, 0 when none is. Each activation is a new
    // field, also when the compositor activates the same text input again.
    quint64 activeField() const { return active ? field : 0; }

    // As the compositor's input panel the keyboard speaks only the published
    // protocol: a hide from its own side (the hide key) is not reported with
    // the added request but hides the panel here until the next activation,
    // and Backspace goes as the key, which the field's own handling deletes
    // correctly on every compositor.
    void setInputPanelMode(bool on) { inputPanelMode = on; }

    // From now on, Qt's input method turning invisible is the operator's
    // hide key, which hides the keyboard (hideFromKeyboard()). Start-up
    // calls it once the virtual keyboard has set itself up: that set-up
    // shows and hides the input method on its own, and a field active
    // already would be told to hide its panel.
    void followHideKey();

    // The keyboard hid itself while its field stays active (or its request
    // to show stands): the compositor has no way to hear of it, so nothing
    // but the operator brings the keyboard back, through restore(). The
    // panel leaves a handle for that.
    bool isHiddenHere() const { return (active || requested) && hiddenHere; }
    // Brings back a keyboard that hid itself, for the field still active or
    // the request to show that still stands; does nothing otherwise.
    Q_INVOKABLE void restore();

    // Shows the keyboard without a field (an application that never
    // activates an input method, a shell's request), or takes that request
    // back. Its keys then go out as keys of our virtual keyboard to whatever
    // has the keyboard focus; a field that becomes active takes them over
    // for as long as it is active. Where the compositor offers no virtual
    // keyboard, a request to show is logged and nothing else happens.
    void setShownOnRequest(bool shown);
    bool isShownOnRequest() const { return requested; }
    // Shows on request when the keyboard is off the screen or on its way
    // off it, takes the request back otherwise. Each of several toggles that
    // come together counts, though the hide of the first is still to go out.
    void toggleShownOnRequest() { setShownOnRequest(!isShown()); }
    // Whether the keyboard is on screen, as activationChanged last said.
    bool isKeyboardShown() const { return announcedShown; }
    // Where the characters of the layout shown (and their alternatives)
    // come from: typing without a field has keys for them ready.
    void setLayoutCharacterSource(std::function<QString()> source) { layoutCharacters = std::move(source); }

    // A key of the keyboard went down: its text (sent at its release, or
    // repeated while it is held) belongs to the field active now. The
    // press ends after the release's text has been sent.
    Q_INVOKABLE void keyPressStarted();
    Q_INVOKABLE void keyPressEnded();
    Q_INVOKABLE bool keyEvent(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers);

signals:
    // Whether the keyboard is to be shown. Of this and hiddenHereChanged,
    // what comes into view is announced before what leaves it, so that the
    // window never goes away between the keyboard and its handle.
    void activationChanged(bool active);
    void hiddenHereChanged(bool hidden);

public slots:
    // A tag's identifier, for the field that was active when it was read.
    void nfcReceived(const QString &nfc, quint64 meantFor);
    void hideFromKeyboard();

private:
    static const wl_registry_listener registryListener;
    static void handleGlobal(void *data, wl_registry *registry, uint32_t name,
                             const char *interface, uint32_t version);
    static void handleGlobalRemove(void *data, wl_registry *registry, uint32_t name);

    void createLink();
    void linkUnavailable();
    void fieldActivated();
    void fieldDeactivated();
    void surroundingTextChanged(const QByteArray &text, uint32_t cursor, uint32_t anchor,
                                SurroundingText::Cause cause);
    void contentTypeChanged(uint32_t hint, uint32_t purpose);

    // What activationChanged announces: a field is active, or the keyboard
    // was shown on request, and it has not hidden itself since.
    bool isShown() const { return (active || requested) && !hiddenHere; }
    // Tells the panel when isShown() or isHiddenHere() changed. A show goes out at once; a
    // hide waits for the end of the batch of compositor events being
    // handled (or the link's grace, where a focus move comes in two), so
    // that a deactivation followed at once by an activation (the focus
    // moving from field to field) never takes the keyboard down.
    void announce();
    void announceLater();

    // Where text can go now, as the gate sees it.
    TextGate::Field target() const;
    // The one way out for text: the gate, then the wire.
    void sendText(TextGate::Source source, const QString &text, quint64 meantFor);
    // Each character as a key of our keyboard device, gated and paced as
    // text is.
    void sendAsKeys(TextGate::Source source, quint64 meantFor, const QByteArray &piece);
    // Sends a request for the field `meantFor`, at once or, while the
    // compositor is not reading, when its turn comes and if the gate still
    // lets it go then. `what` names it in the warning if it is dropped.
    void sendRequest(TextGate::Source source, quint64 meantFor, const QString &what, int textBytes,
                     std::function<void()> request);
    void deleteBeforeCursor(TextGate::Source source, quint64 meantFor);
    void sendKeysym(TextGate::Source source, quint64 meantFor, uint32_t sym);
    // A quit of the program: the panel is told first, then shutdown().
    void quit();
    void shutdown();
    void followSurroundingText();
    // Our virtual keyboard, with the layout's characters in its keymap;
    // null where the compositor offers none.
    VirtualKeyboardDevice *keyboardDevice();

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    QVector<InputMethodLink::Global> globals;
    InputMethodLink *link = nullptr;
    // Another input method holds the seat; see linkUnavailable().
    bool unavailable = false;
    RequestPacer *pacer = nullptr;

    // The field held: a serial that each activation increments, so that
    // text can name the field it was meant for. 0 before the first one.
    quint64 field = 0;
    bool active = false;
    bool hiddenHere = false; // by the keyboard itself, where the compositor cannot be told
    bool announcedShown = false;
    bool announcedHiddenHere = false;
    bool announcePending = false;
    QTimer *graceTimer = nullptr;
    // shutdown() has run: nothing is announced any more.
    bool shutDown = false;
    bool inputPanelMode = false;
    // Shown on request; see setShownOnRequest().
    bool requested = false;
    std::function<QString()> layoutCharacters;
    // The field in which the key now being pressed went down.
    quint64 pressField = 0;
    bool keyHeld = false;
    // Key events of the press so far: after the first, they are repeats.
    int pressEvents = 0;

    SurroundingText surroundingText;
    // The field has sent its text since the activation.
    bool textReported = false;
    // A key of our keyboard device went to a field that reports its text,
    // and no report has shown its effect yet. GTK handles the key later in
    // its own queue than a commit that follows it, so text until then goes
    // as keys too: under load a Backspace otherwise removed the letter typed
    // after it.
    bool keyAwaitingReport = false;
    NFCThread *nfcThread = nullptr;
};

#endif
