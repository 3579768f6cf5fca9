#include "tovikeyboardwayland.h"

#include "nfcthread.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include "input-method-unstable-v1-tovi-client-protocol.h"

#include <cstdlib>
#include <ctime>

Q_LOGGING_CATEGORY(lcWayland, "tovi.keyboard.wayland")

namespace {

ToviKeyboardWayland *theInstance = nullptr;

// XKB key symbols of the keys that are sent as keys rather than as text.
constexpr uint32_t XkbTab = 0xff09;
constexpr uint32_t XkbReturn = 0xff0d;
constexpr uint32_t XkbLeft = 0xff51;
constexpr uint32_t XkbUp = 0xff52;
constexpr uint32_t XkbRight = 0xff53;
constexpr uint32_t XkbDown = 0xff54;

constexpr uint32_t KeyPressed = 1;
constexpr uint32_t KeyReleased = 0;

uint32_t secondsNow()
{
    return static_cast<uint32_t>(::time(nullptr));
}

} // namespace

const wl_registry_listener ToviKeyboardWayland::registryListener = {
    ToviKeyboardWayland::handleGlobal,
    ToviKeyboardWayland::handleGlobalRemove,
};

const zwp_input_method_v1_listener ToviKeyboardWayland::inputMethodListener = {
    ToviKeyboardWayland::handleActivate,
    ToviKeyboardWayland::handleDeactivate,
};

const zwp_input_method_context_v1_listener ToviKeyboardWayland::contextListener = {
    ToviKeyboardWayland::handleSurroundingText,
    ToviKeyboardWayland::handleReset,
    ToviKeyboardWayland::handleContentType,
    ToviKeyboardWayland::handleInvokeAction,
    ToviKeyboardWayland::handleCommitState,
    ToviKeyboardWayland::handlePreferredLanguage,
};

ToviKeyboardWayland *ToviKeyboardWayland::instance()
{
    if (!theInstance)
        theInstance = new ToviKeyboardWayland();
    return theInstance;
}

ToviKeyboardWayland::ToviKeyboardWayland(QObject *parent)
    : QObject(parent)
    , language("en")
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display = native ? static_cast<wl_display *>(
                        native->nativeResourceForWindow("display", nullptr))
                           : nullptr;
    if (!display) {
        qCWarning(lcWayland) << "Can't connect to display";
        ::exit(1);
    }

    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, this);
    wl_display_dispatch(display);
    wl_display_roundtrip(display);

    preeditText.clear();
    preferredLanguage = language;

    connect(QGuiApplication::inputMethod(), SIGNAL(visibleChanged()),
            this, SLOT(hideFromKeyboard()));

    // The relay thread calls into the bus client; it must be joined while the
    // application and the bus connection still exist, not in static teardown.
    // Qt also ends the process with exit() when the compositor goes away,
    // which skips aboutToQuit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { stopNfcThread(); });
    static bool exitHookInstalled = false;
    if (!exitHookInstalled) {
        exitHookInstalled = true;
        std::atexit([] {
            if (theInstance)
                theInstance->stopNfcThread();
        });
    }

    nfcThread = new NFCThread();
    connect(nfcThread, SIGNAL(nfcAvailable(QString)), this, SLOT(nfcReceived(QString)));
    nfcThread->start(QThread::InheritPriority);
}

ToviKeyboardWayland::~ToviKeyboardWayland()
{
    // Deleting the thread stops and joins it.
    delete nfcThread;
    nfcThread = nullptr;

    // Destroying the proxies detaches their listeners: no event can reach
    // this object once it is gone.
    if (context)
        zwp_input_method_context_v1_destroy(context);
    if (inputMethod)
        zwp_input_method_v1_destroy(inputMethod);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (registry)
        wl_registry_destroy(registry);
    if (theInstance == this)
        theInstance = nullptr;
}

void ToviKeyboardWayland::stopNfcThread()
{
    if (!nfcThread)
        return;
    nfcThread->requestInterruption();
    nfcThread->wait();
}

void ToviKeyboardWayland::handleGlobal(void *data, wl_registry *registry, uint32_t name,
                                       const char *interface, uint32_t)
{
    static_cast<ToviKeyboardWayland *>(data)->bindGlobal(registry, name, interface);
}

void ToviKeyboardWayland::handleGlobalRemove(void *, wl_registry *, uint32_t)
{
    // A removed global is ignored; the compositor of a panel does not take
    // its input method away while the keyboard runs.
}

void ToviKeyboardWayland::bindGlobal(wl_registry *registry, uint32_t name, const char *interface)
{
    if (qstrcmp(interface, wl_compositor_interface.name) == 0) {
        qCDebug(lcWayland) << "Wayland: bind wl_compositor";
        compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 3));
    } else if (qstrcmp(interface, zwp_input_method_v1_interface.name) == 0) {
        qCDebug(lcWayland) << "Wayland: bind zwp_input_method_v1 and add listener";
        inputMethod = static_cast<zwp_input_method_v1 *>(
            wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
        zwp_input_method_v1_add_listener(inputMethod, &inputMethodListener, this);
    }
}

void ToviKeyboardWayland::handleActivate(void *data, zwp_input_method_v1 *,
                                         zwp_input_method_context_v1 *context)
{
    static_cast<ToviKeyboardWayland *>(data)->activate(context);
}

void ToviKeyboardWayland::handleDeactivate(void *data, zwp_input_method_v1 *,
                                           zwp_input_method_context_v1 *)
{
    // The held context stays: keys still go to it until the next activation.
    static_cast<ToviKeyboardWayland *>(data)->setActive(false);
}

void ToviKeyboardWayland::activate(zwp_input_method_context_v1 *newContext)
{
    if (context)
        zwp_input_method_context_v1_destroy(context);

    preeditText.clear();
    contentHint = 0;
    contentPurpose = 0;
    preferredLanguage.clear();
    surroundingText.clear();

    context = newContext;
    serial = 0;
    zwp_input_method_context_v1_add_listener(context, &contextListener, this);

    sendLanguageAndDirection();
    setActive(true);
}

void ToviKeyboardWayland::sendLanguageAndDirection()
{
    zwp_input_method_context_v1_language(context, serial, language.constData());
    zwp_input_method_context_v1_text_direction(context, serial, textDirection);
}

void ToviKeyboardWayland::setActive(bool newActive)
{
    if (active == newActive)
        return;
    active = newActive;
    emit activationChanged(active);
}

void ToviKeyboardWayland::handleSurroundingText(void *data, zwp_input_method_context_v1 *,
                                                const char *text, uint32_t cursor, uint32_t)
{
    // The local copy follows the cursor, which is where committed text goes
    // and what delete_surrounding_text counts from; a selection's anchor
    // does not move either.
    static_cast<ToviKeyboardWayland *>(data)->surroundingText.set(text, cursor);
}

void ToviKeyboardWayland::handleReset(void *data, zwp_input_method_context_v1 *)
{
    static_cast<ToviKeyboardWayland *>(data)->preeditText.clear();
}

void ToviKeyboardWayland::handleContentType(void *data, zwp_input_method_context_v1 *,
                                            uint32_t hint, uint32_t purpose)
{
    auto *self = static_cast<ToviKeyboardWayland *>(data);
    self->contentHint = hint;
    self->contentPurpose = purpose;
}

void ToviKeyboardWayland::handleInvokeAction(void *data, zwp_input_method_context_v1 *,
                                             uint32_t, uint32_t index)
{
    static_cast<ToviKeyboardWayland *>(data)->sendPreedit(int32_t(index));
}

void ToviKeyboardWayland::handleCommitState(void *data, zwp_input_method_context_v1 *,
                                            uint32_t serial)
{
    static_cast<ToviKeyboardWayland *>(data)->commitState(serial);
}

void ToviKeyboardWayland::commitState(uint32_t newSerial)
{
    serial = newSerial;
    sendLanguageAndDirection();
}

void ToviKeyboardWayland::handlePreferredLanguage(void *data, zwp_input_method_context_v1 *,
                                                  const char *language)
{
    static_cast<ToviKeyboardWayland *>(data)->preferredLanguage =
        language ? QByteArray(language) : QByteArray();
}

void ToviKeyboardWayland::sendPreedit(int32_t cursor)
{
    if (!context)
        return;
    if (preeditStyle != 0)
        zwp_input_method_context_v1_preedit_styling(context, 0, uint32_t(preeditText.size()),
                                                    preeditStyle);
    zwp_input_method_context_v1_preedit_cursor(context, cursor > 0 ? cursor
                                                                   : int32_t(preeditText.size()));
    zwp_input_method_context_v1_preedit_string(context, serial, preeditText.constData(),
                                               preeditText.constData());
}

bool ToviKeyboardWayland::keyEvent(Qt::Key key, const QString &text, Qt::KeyboardModifiers)
{
    const uint32_t t0 = secondsNow();

    uint32_t sym = 0;
    switch (key) {
    case Qt::Key_Space:
        preeditText.append(' ');
        commitPreedit();
        return true;
    case Qt::Key_Backspace:
        deleteBeforeCursor();
        return true;
    case Qt::Key_Shift:
        return true;
    case Qt::Key_Tab:
        sym = XkbTab;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        sym = XkbReturn;
        break;
    case Qt::Key_Left:
        sym = XkbLeft;
        break;
    case Qt::Key_Up:
        sym = XkbUp;
        break;
    case Qt::Key_Right:
        sym = XkbRight;
        break;
    case Qt::Key_Down:
        sym = XkbDown;
        break;
    default:
        preeditText.append(text.toUtf8());
        commitPreedit();
        return true;
    }

    commitPreedit();
    sendKeysym(t0, sym);
    return true;
}

void ToviKeyboardWayland::commitPreedit()
{
    if (preeditText.isEmpty())
        return;
    if (!context) {
        // Nothing has been focused since start-up: there is no field to type
        // into, and keeping the text would type it into whatever comes next.
        qCWarning(lcWayland) << "No text field is active: dropped" << preeditText.size()
                             << "bytes of input";
        preeditText.clear();
        return;
    }

    // The wire carries the text up to its first NUL (a tag id from the bus
    // may hold one): the field would get less than the local copy holds, and
    // later Backspaces would delete the wrong number of bytes.
    const int nuls = preeditText.count('\0');
    if (nuls > 0) {
        qCWarning(lcWayland) << "Dropped" << nuls << "NUL characters from the input";
        preeditText.replace(QByteArray(1, '\0'), QByteArray());
        if (preeditText.isEmpty())
            return;
    }

    zwp_input_method_context_v1_cursor_position(context, 0, 0);
    zwp_input_method_context_v1_commit_string(context, serial, preeditText.constData());

    surroundingText.insert(preeditText);
    preeditText.clear();
}

void ToviKeyboardWayland::deleteBeforeCursor()
{
    if (!context)
        return;
    const int32_t n = surroundingText.removeCharBeforeCursor();
    if (n == 0)
        return;

    zwp_input_method_context_v1_delete_surrounding_text(context, -n, uint32_t(n));
    zwp_input_method_context_v1_commit_string(context, serial, "");
}

void ToviKeyboardWayland::sendKeysym(uint32_t time, uint32_t sym)
{
    if (!context)
        return;
    zwp_input_method_context_v1_keysym(context, serial, time, sym, KeyPressed, 0);
    zwp_input_method_context_v1_keysym(context, serial, secondsNow(), sym, KeyReleased, 0);
}

void ToviKeyboardWayland::hideFromKeyboard()
{
    QInputMethod *im = QGuiApplication::inputMethod();
    qCDebug(lcWayland) << "INPUT Panel onVisbileChanged. IsVisible " << im->isVisible();
    if (im->isVisible())
        return;
    qCDebug(lcWayland) << "INPUT Panel onVisbileChanged. HIDE";
    if (context)
        zwp_input_method_context_v1_deactivate(context);
}

void ToviKeyboardWayland::nfcReceived(const QString &nfc)
{
    qCDebug(lcWayland) << "string received " << NFCThread::redacted(nfc);
    // The protocol carries UTF-8; the local 8-bit encoding would garble any
    // non-ASCII identifier on a panel whose locale is not UTF-8.
    preeditText = nfc.toUtf8();
    commitPreedit();
}
