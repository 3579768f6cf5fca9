#ifndef TOVIKEYBOARDWAYLAND_H
#define TOVIKEYBOARDWAYLAND_H

#include "surroundingtext.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

struct wl_compositor;
struct wl_display;
struct wl_registry_listener;
struct zwp_input_method_v1_listener;
struct zwp_input_method_context_v1_listener;
struct wl_registry;
struct zwp_input_method_v1;
struct zwp_input_method_context_v1;
class NFCThread;

// The keyboard's side of the compositor's input-method protocol: follows
// activations, keeps a copy of the text around the client's cursor and sends
// the keys the operator presses to the focused client.
class ToviKeyboardWayland : public QObject
{
    Q_OBJECT

public:
    static ToviKeyboardWayland *instance();

    explicit ToviKeyboardWayland(QObject *parent = nullptr);
    ~ToviKeyboardWayland() override;

    // True while the compositor has an active text input for us. Start-up
    // reads it because an activation can arrive before anyone is connected.
    bool isActive() const { return active; }

    // As the compositor's input panel the keyboard speaks only the published
    // protocol: a hide from its own side (the hide key) is not reported with
    // the added request but hides the panel here until the next activation.
    void setInputPanelMode(bool on) { inputPanelMode = on; }

    Q_INVOKABLE bool keyEvent(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers);

signals:
    void activationChanged(bool active);

public slots:
    void nfcReceived(const QString &nfc);
    void hideFromKeyboard();

private:
    static const wl_registry_listener registryListener;
    static const zwp_input_method_v1_listener inputMethodListener;
    static const zwp_input_method_context_v1_listener contextListener;

    static void handleGlobal(void *data, wl_registry *registry, uint32_t name,
                             const char *interface, uint32_t version);
    static void handleGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    static void handleActivate(void *data, zwp_input_method_v1 *inputMethod,
                               zwp_input_method_context_v1 *context);
    static void handleDeactivate(void *data, zwp_input_method_v1 *inputMethod,
                                 zwp_input_method_context_v1 *context);
    static void handleSurroundingText(void *data, zwp_input_method_context_v1 *context,
                                      const char *text, uint32_t cursor, uint32_t anchor);
    static void handleReset(void *data, zwp_input_method_context_v1 *context);
    static void handleContentType(void *data, zwp_input_method_context_v1 *context,
                                  uint32_t hint, uint32_t purpose);
    static void handleInvokeAction(void *data, zwp_input_method_context_v1 *context,
                                   uint32_t button, uint32_t index);
    static void handleCommitState(void *data, zwp_input_method_context_v1 *context,
                                  uint32_t serial);
    static void handlePreferredLanguage(void *data, zwp_input_method_context_v1 *context,
                                        const char *language);

    void bindGlobal(wl_registry *registry, uint32_t name, const char *interface);
    void activate(zwp_input_method_context_v1 *newContext);
    void commitState(uint32_t newSerial);
    void sendLanguageAndDirection();
    void setActive(bool newActive);
    // What activationChanged announces: a field is active and the keyboard
    // has not hidden itself since its activation.
    bool isShown() const { return active && !hiddenHere; }
    void sendPreedit(int32_t cursor);
    void commitPreedit();
    void deleteBeforeCursor(uint32_t time);
    void sendKeysym(uint32_t time, uint32_t sym);
    void shutdown();
    void followSurroundingText();

    wl_compositor *compositor = nullptr;
    zwp_input_method_v1 *inputMethod = nullptr;
    zwp_input_method_context_v1 *context = nullptr;
    bool active = false;
    uint32_t serial = 0;
    uint32_t contentHint = 0;
    uint32_t contentPurpose = 0;
    uint32_t preeditStyle = 0;
    QByteArray preeditText;
    QByteArray preferredLanguage;
    SurroundingText surroundingText;
    // The field has sent its text since the activation.
    bool textReported = false;
    QByteArray language;
    uint32_t textDirection = 1;
    NFCThread *nfcThread = nullptr;
    bool inputPanelMode = false;
    bool hiddenHere = false; // by the keyboard itself, in input-panel mode

    wl_registry *registry = nullptr;
    wl_display *display = nullptr;
};

#endif
