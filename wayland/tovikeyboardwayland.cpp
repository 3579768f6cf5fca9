#include "tovikeyboardwayland.h"

#include "nfcthread.h"
#include "tovikeyboardfield.h"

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
constexpr uint32_t XkbBackSpace = 0xff08;
constexpr uint32_t XkbTab = 0xff09;
constexpr uint32_t XkbReturn = 0xff0d;
constexpr uint32_t XkbLeft = 0xff51;
constexpr uint32_t XkbUp = 0xff52;
constexpr uint32_t XkbRight = 0xff53;
constexpr uint32_t XkbDown = 0xff54;

constexpr uint32_t KeyPressed = 1;
constexpr uint32_t KeyReleased = 0;

// libwayland refuses to send a message over 4096 bytes and takes the whole
// connection down instead ("Data too big for buffer"). A commit_string
// carries an 8-byte header, the serial, the string's length and its NUL and
// padding besides the text; the compositor forwards it to the field with as
// much again. Longer text goes in several requests.
constexpr int MaxTextBytesPerRequest = 4000;

uint32_t secondsNow()
{
    return static_cast<uint32_t>(::time(nullptr));
}

// The length of the longest start of `text` from `from` that holds at most
// `limit` bytes and ends on a character boundary: the cut goes before the
// character that byte from + limit belongs to.
int chunkLength(const QByteArray &text, int from, int limit)
{
    const int rest = text.size() - from;
    if (rest <= limit)
        return rest;
    const int cut = previousCharStart(text, from + limit + 1);
    // Not UTF-8 after all: cut where the limit is rather than nowhere.
    return cut > from ? cut - from : limit;
}

// A tag's identifier is data, not keystrokes: escape sequences, line and
// tab characters, backspaces, direction overrides and invisible characters
// must not reach the field. Returns how many were dropped.
int dropControlAndFormatCharacters(QString *text)
{
    const QVector<uint> in = text->toUcs4();
    QVector<uint> out;
    out.reserve(in.size());
    for (const uint c : in) {
        const QChar::Category category = QChar::category(c);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            out.append(c);
    }
    const int dropped = in.size() - out.size();
    if (dropped > 0)
        *text = QString::fromUcs4(out.constData(), out.size());
    return dropped;
}

void warnNoField(int bytes)
{
    qCWarning(lcWayland) << "No text field is active: dropped" << bytes << "bytes of input";
}

// Sends the requests of one operation the moment it ends, whichever way it
// returns. Left to Qt, they would wait in the connection's buffer until its
// event loop next goes idle, after the rest of the touch (the key's release
// in the scene) has been handled. libwayland serialises this with Qt's own
// reads and flushes.
class FlushOnReturn
{
public:
    explicit FlushOnReturn(wl_display *display) : display(display) {}
    ~FlushOnReturn()
    {
        // A full socket keeps the rest queued; Qt's own flush sends it later.
        if (display)
            wl_display_flush(display);
    }
    FlushOnReturn(const FlushOnReturn &) = delete;
    FlushOnReturn &operator=(const FlushOnReturn &) = delete;

private:
    wl_display *display;
};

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
    display = native ? static_cast<wl_display *>(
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

    // The one way out; see shutdown().
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ToviKeyboardWayland::shutdown);

    nfcThread = new NFCThread();
    connect(nfcThread, &NFCThread::nfcAvailable, this, &ToviKeyboardWayland::nfcReceived);
    nfcThread->start(QThread::InheritPriority);
}

ToviKeyboardWayland::~ToviKeyboardWayland()
{
    shutdown();
    if (theInstance == this)
        theInstance = nullptr;
}

void ToviKeyboardWayland::shutdown()
{
    // Runs when the event loop ends (a quit, SIGTERM or SIGINT) or when the
    // object goes first, whichever comes first; the second time finds
    // nothing left to do. When the compositor goes away, Qt ends the process
    // on the spot (_exit) and the kernel closes everything for us.

    // The relay thread must not outlive the application it calls into;
    // deleting it stops and joins it, within one of its ticks.
    delete nfcThread;
    nfcThread = nullptr;

    // Destroying the proxies detaches their listeners: no event can reach
    // this object once it is gone.
    if (context)
        zwp_input_method_context_v1_destroy(context);
    context = nullptr;
    if (inputMethod)
        zwp_input_method_v1_destroy(inputMethod);
    inputMethod = nullptr;
    if (compositor)
        wl_compositor_destroy(compositor);
    compositor = nullptr;
    if (registry)
        wl_registry_destroy(registry);
    registry = nullptr;
    active = false;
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
    textReported = false;
    ToviKeyboardField::instance()->clear();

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
    // An activation ends a hide from the keyboard's own side.
    const bool wasShown = isShown();
    active = newActive;
    if (newActive)
        hiddenHere = false;
    if (isShown() != wasShown)
        emit activationChanged(isShown());
}

void ToviKeyboardWayland::handleSurroundingText(void *data, zwp_input_method_context_v1 *,
                                                const char *text, uint32_t cursor, uint32_t)
{
    // The local copy follows the cursor, which is where committed text goes
    // and what delete_surrounding_text counts from; a selection's anchor
    // does not move either.
    auto *self = static_cast<ToviKeyboardWayland *>(data);
    self->surroundingText.set(text, cursor);
    self->textReported = true;
    self->followSurroundingText();
}

void ToviKeyboardWayland::followSurroundingText()
{
    ToviKeyboardField::instance()->setAtSentenceStart(surroundingText.atSentenceStart());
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
    ToviKeyboardField *field = ToviKeyboardField::instance();
    if (field->setContentType(hint, purpose))
        qCDebug(lcWayland) << "Content type: hint" << hint << "purpose" << purpose << "->"
                           << qPrintable(field->description());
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
    const FlushOnReturn sendAtOnce(display);
    const uint32_t t0 = secondsNow();

    uint32_t sym = 0;
    switch (key) {
    case Qt::Key_Space:
        preeditText.append(' ');
        commitPreedit();
        return true;
    case Qt::Key_Backspace:
        deleteBeforeCursor(t0);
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
        warnNoField(preeditText.size());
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

    for (int from = 0; from < preeditText.size();) {
        const QByteArray chunk = preeditText.mid(from, chunkLength(preeditText, from, MaxTextBytesPerRequest));
        zwp_input_method_context_v1_cursor_position(context, 0, 0);
        zwp_input_method_context_v1_commit_string(context, serial, chunk.constData());
        surroundingText.insert(chunk);
        from += chunk.size();
    }
    preeditText.clear();
    followSurroundingText();
}

void ToviKeyboardWayland::deleteBeforeCursor(uint32_t time)
{
    if (!context)
        return;
    if (!textReported && surroundingText.isEmpty()) {
        // The field has never told us its text, so we cannot count the
        // bytes of its last character; its own Backspace handling can.
        sendKeysym(time, XkbBackSpace);
        return;
    }
    const int32_t n = surroundingText.removeCharBeforeCursor();
    if (n == 0)
        return;

    zwp_input_method_context_v1_delete_surrounding_text(context, -n, uint32_t(n));
    zwp_input_method_context_v1_commit_string(context, serial, "");
    followSurroundingText();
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
    if (inputPanelMode) {
        // A compositor built from the published protocol would disconnect
        // us for the added request. The field stays active (an NFC tag
        // still goes to it); the panel stays hidden until the next
        // activation.
        const bool wasShown = isShown();
        hiddenHere = true;
        if (wasShown)
            emit activationChanged(false);
        return;
    }
    const FlushOnReturn sendAtOnce(display);
    if (context)
        zwp_input_method_context_v1_deactivate(context);
}

void ToviKeyboardWayland::nfcReceived(const QString &nfc)
{
    const FlushOnReturn sendAtOnce(display);
    qCDebug(lcWayland) << "string received " << NFCThread::redacted(nfc);
    // A badge read while no field has the focus must not reach the field the
    // operator left.
    if (!active) {
        warnNoField(nfc.toUtf8().size());
        return;
    }
    QString text = nfc;
    const int dropped = dropControlAndFormatCharacters(&text);
    if (dropped > 0)
        qCWarning(lcWayland) << "Dropped" << dropped << "control or format characters from an NFC tag";
    // The protocol carries UTF-8; the local 8-bit encoding would garble any
    // non-ASCII identifier on a panel whose locale is not UTF-8.
    preeditText = text.toUtf8();
    commitPreedit();
}
