#ifndef INPUTMETHODV1LINK_H
#define INPUTMETHODV1LINK_H

#include "inputmethodlink.h"

struct wl_compositor;
struct zwp_input_method_v1;
struct zwp_input_method_v1_listener;
struct zwp_input_method_context_v1;
struct zwp_input_method_context_v1_listener;

// input-method-unstable-v1, with the added context request "deactivate" of
// the panel's own compositor: every activation brings a new context, which
// is held (and written to) until the next one replaces it.
class InputMethodV1Link : public InputMethodLink
{
    Q_OBJECT

public:
    // Null unless the compositor offers zwp_input_method_v1.
    static InputMethodV1Link *create(wl_registry *registry, const QVector<Global> &globals,
                                     QObject *parent = nullptr);
    ~InputMethodV1Link() override;

    bool hasField() const override { return context != nullptr; }
    void commitString(const QByteArray &text) override;
    void deleteSurrounding(const SurroundingText::Deletion &deletion) override;
    void sendKeysym(uint32_t sym) override;
    // The added request of the panel's own compositor.
    bool canRequestDeactivate() const override { return true; }
    void requestDeactivate() override;
    void release() override;

private:
    InputMethodV1Link(wl_registry *registry, uint32_t inputMethodName, const Global *compositorGlobal,
                      QObject *parent);

    static const zwp_input_method_v1_listener inputMethodListener;
    static const zwp_input_method_context_v1_listener contextListener;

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

    void activate(zwp_input_method_context_v1 *newContext);
    void commitState(uint32_t newSerial);
    void sendLanguageAndDirection();
    void sendPreedit(int32_t cursor);

    wl_compositor *compositor = nullptr;
    zwp_input_method_v1 *inputMethod = nullptr;
    zwp_input_method_context_v1 *context = nullptr;
    uint32_t serial = 0;
    uint32_t preeditStyle = 0;
    // Always empty: every key is committed at once. Kept for the answer to
    // invoke_action, which the protocol expects.
    QByteArray preeditText;
    QByteArray preferredLanguage;
    QByteArray language;
    uint32_t textDirection = 1;
};

#endif // INPUTMETHODV1LINK_H
