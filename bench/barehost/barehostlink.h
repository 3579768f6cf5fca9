#ifndef BAREHOSTLINK_H
#define BAREHOSTLINK_H

#include <QObject>
#include <QString>

#include <cstdint>

struct wl_display;
struct wl_registry;
struct wl_registry_listener;
struct zwp_input_method_v1;
struct zwp_input_method_v1_listener;
struct zwp_input_method_context_v1;
struct zwp_input_method_context_v1_listener;

// The bare host's side of the compositor's input method: binds it over Qt's
// own Wayland connection, announces activations and commits text to the
// context of the last one. Nothing else: no surrounding text, no keys, no
// hide from its own side.
class BareHostLink : public QObject
{
    Q_OBJECT

public:
    explicit BareHostLink(QObject *parent = nullptr);
    ~BareHostLink() override;

    bool isBound() const { return inputMethod != nullptr; }
    // A field was active before anyone could connect to activated().
    bool isActive() const { return active; }

public slots:
    void commit(const QString &text);

signals:
    void activated();
    void deactivated();

private:
    static const wl_registry_listener registryListener;
    static const zwp_input_method_v1_listener inputMethodListener;
    static const zwp_input_method_context_v1_listener contextListener;

    static void handleGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                             uint32_t version);
    static void handleGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    static void handleActivate(void *data, zwp_input_method_v1 *inputMethod, zwp_input_method_context_v1 *context);
    static void handleDeactivate(void *data, zwp_input_method_v1 *inputMethod, zwp_input_method_context_v1 *context);
    static void handleSurroundingText(void *data, zwp_input_method_context_v1 *context, const char *text,
                                      uint32_t cursor, uint32_t anchor);
    static void handleReset(void *data, zwp_input_method_context_v1 *context);
    static void handleContentType(void *data, zwp_input_method_context_v1 *context, uint32_t hint,
                                  uint32_t purpose);
    static void handleInvokeAction(void *data, zwp_input_method_context_v1 *context, uint32_t button,
                                   uint32_t index);
    static void handleCommitState(void *data, zwp_input_method_context_v1 *context, uint32_t serial);
    static void handlePreferredLanguage(void *data, zwp_input_method_context_v1 *context, const char *language);

    void activate(zwp_input_method_context_v1 *newContext);
    void deactivate();

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwp_input_method_v1 *inputMethod = nullptr;
    zwp_input_method_context_v1 *context = nullptr;
    uint32_t serial = 0;
    bool active = false;
};

#endif // BAREHOSTLINK_H
