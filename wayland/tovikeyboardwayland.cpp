#include "tovikeyboardwayland.h"

#include "inputmethodv1link.h"
#include "inputmethodv2link.h"
#include "nfcthread.h"
#include "onrequesttyping.h"
#include "requestpacer.h"
#include "tovikeyboardfield.h"
#include "virtualkeyboarddevice.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcWayland, "tovi.keyboard.wayland")

namespace {

ToviKeyboardWayland *theInstance = nullptr;

void warnFieldGone(const char *what)
{
    qCWarning(lcWayland) << "The field the input was meant for is no longer active: dropped" << what;
}

} // namespace

const wl_registry_listener ToviKeyboardWayland::registryListener = {
    ToviKeyboardWayland::handleGlobal,
    ToviKeyboardWayland::handleGlobalRemove,
};

ToviKeyboardWayland *ToviKeyboardWayland::instance()
{
    if (!theInstance)
        theInstance = new ToviKeyboardWayland();
    return theInstance;
}

ToviKeyboardWayland::ToviKeyboardWayland(QObject *parent)
    : QObject(parent)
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

    pacer = new RequestPacer(display, this);
    createLink();
    if (!link)
        return;
    // One round trip brings the compositor's first answers before the
    // start-up goes on: another input method holding the seat (input-method
    // v2), and a field that is focused already, which it activates as soon
    // as the input method is bound, before the start-up decides whether the
    // keyboard's window stays up.
    wl_display_roundtrip(display);

    connect(QGuiApplication::inputMethod(), SIGNAL(visibleChanged()),
            this, SLOT(hideFromKeyboard()));

    // The one way out; see quit() and shutdown().
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ToviKeyboardWayland::quit);

    nfcThread = new NFCThread();
    nfcThread->setFieldSource([this] { return activeField(); });
    connect(nfcThread, &NFCThread::nfcAvailable, this, &ToviKeyboardWayland::nfcReceived);
    nfcThread->start(QThread::InheritPriority);
}

ToviKeyboardWayland::~ToviKeyboardWayland()
{
    shutdown();
    if (theInstance == this)
        theInstance = nullptr;
}

void ToviKeyboardWayland::createLink()
{
    // The platform's own family first: a compositor that offers both keeps
    // the keyboard exactly as it was.
    link = InputMethodV1Link::create(registry, globals, this);
    if (!link)
        link = InputMethodV2Link::create(registry, globals, this);
    if (!link) {
        qCWarning(lcWayland).noquote()
            << "The compositor offers no zwp_input_method_v1, nor input-method v2 (it lacks"
            << InputMethodV2Link::missingGlobals(globals).join(QStringLiteral(", ")) + QStringLiteral("):")
            << "the keyboard cannot serve it (is this the compositor's input method, on the right socket?)";
        return;
    }
    connect(link, &InputMethodLink::activated, this, &ToviKeyboardWayland::fieldActivated);
    connect(link, &InputMethodLink::deactivated, this, &ToviKeyboardWayland::fieldDeactivated);
    connect(link, &InputMethodLink::surroundingTextChanged, this,
            &ToviKeyboardWayland::surroundingTextChanged);
    connect(link, &InputMethodLink::contentTypeChanged, this, &ToviKeyboardWayland::contentTypeChanged);
    connect(link, &InputMethodLink::unavailable, this, &ToviKeyboardWayland::linkUnavailable);
    link->start();
}

void ToviKeyboardWayland::linkUnavailable()
{
    qCWarning(lcWayland) << "Another input method already serves this seat: the keyboard cannot"
                            " serve it (stop the other one first)";
    unavailable = true;
    active = false;
    announceLater();
    // Whether this came while starting (the start-up sees isBound() false
    // and ends) or later, from the event loop: the process ends with an
    // error either way, through the usual way out.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void ToviKeyboardWayland::quit()
{
    // The keyboard, or its handle, leaves the screen first, while the
    // connection is still up: KWin keeps the last frame of an input panel
    // whose client has gone on screen, and the application shrunk beside
    // it, until KWin itself restarts. shutdown() sends the unmapping along
    // with the rest.
    active = false;
    announce();
    shutdown();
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

    if (pacer)
        pacer->clear();
    if (link)
        link->release();
    if (registry)
        wl_registry_destroy(registry);
    registry = nullptr;
    if (display)
        wl_display_flush(display);
    active = false;
    // The panel is destroyed next, and its scene with it: the virtual
    // keyboard going invisible then must not reach a panel half gone.
    shutDown = true;
}

void ToviKeyboardWayland::handleGlobal(void *data, wl_registry *, uint32_t name,
                                       const char *interface, uint32_t version)
{
    static_cast<ToviKeyboardWayland *>(data)->globals.append({name, QByteArray(interface), version});
}

void ToviKeyboardWayland::handleGlobalRemove(void *, wl_registry *, uint32_t)
{
    // A removed global is ignored; the compositor of a panel does not take
    // its input method away while the keyboard runs.
}

void ToviKeyboardWayland::fieldActivated()
{
    // Everything about the new field is in place before the scene hears of
    // it: whatever its handlers send goes to the new field.
    ++field;
    qCDebug(lcWayland) << "Field" << field << "active";
    active = true;
    hiddenHere = false;
    surroundingText.clear();
    textReported = false;
    ToviKeyboardField::instance()->clear();
    announce();
}

void ToviKeyboardWayland::fieldDeactivated()
{
    qCDebug(lcWayland) << "Field" << field << "inactive";
    active = false;
    announceLater();
}

void ToviKeyboardWayland::announce()
{
    announcePending = false;
    if (graceTimer)
        graceTimer->stop();
    if (shutDown)
        return;
    const bool shown = isShown();
    const bool hidden = isHiddenHere();
    if (hidden && !announcedHiddenHere) {
        announcedHiddenHere = true;
        emit hiddenHereChanged(true);
    }
    if (shown != announcedShown) {
        announcedShown = shown;
        emit activationChanged(shown);
    }
    if (!hidden && announcedHiddenHere) {
        announcedHiddenHere = false;
        emit hiddenHereChanged(false);
    }
}

void ToviKeyboardWayland::announceLater()
{
    if (announcePending)
        return;
    announcePending = true;
    const auto announceIfPending = [this] {
        if (announcePending)
            announce();
    };
    const int grace = link ? link->focusMoveGraceMs() : 0;
    if (grace > 0) {
        // One timer, started anew: the grace of an earlier deactivation,
        // cut short by an activation, must not end this one's early.
        if (!graceTimer) {
            graceTimer = new QTimer(this);
            graceTimer->setSingleShot(true);
            connect(graceTimer, &QTimer::timeout, this, announceIfPending);
        }
        graceTimer->start(grace);
        return;
    }
    // Qt hands over every compositor event it has read in one go; this runs
    // right after them.
    QMetaObject::invokeMethod(this, announceIfPending, Qt::QueuedConnection);
}

void ToviKeyboardWayland::surroundingTextChanged(const QByteArray &text, uint32_t cursor)
{
    qCDebug(lcWayland) << "Field" << field << "text:" << text.size() << "bytes, cursor" << cursor;
    surroundingText.set(text.constData(), cursor);
    textReported = true;
    followSurroundingText();
}

void ToviKeyboardWayland::followSurroundingText()
{
    ToviKeyboardField::instance()->setAtSentenceStart(surroundingText.atSentenceStart());
}

void ToviKeyboardWayland::contentTypeChanged(uint32_t hint, uint32_t purpose)
{
    ToviKeyboardField *fieldState = ToviKeyboardField::instance();
    if (fieldState->setContentType(hint, purpose))
        qCDebug(lcWayland) << "Content type: hint" << hint << "purpose" << purpose << "->"
                           << qPrintable(fieldState->description());
}

void ToviKeyboardWayland::keyPressStarted()
{
    pressField = activeField();
    keyHeld = true;
    qCDebug(lcWayland) << "Key down in field" << pressField;
}

void ToviKeyboardWayland::keyPressEnded()
{
    keyHeld = false;
    qCDebug(lcWayland) << "Key up";
}

bool ToviKeyboardWayland::keyEvent(Qt::Key key, const QString &text, Qt::KeyboardModifiers)
{
    // A key goes to the field in which it went down, even when the
    // compositor deactivated that field before the release; never to a
    // field that came after. Outside a press (a caller other than the
    // keyboard's keys), it goes to the field held.
    const quint64 meantFor = keyHeld ? pressField : field;
    // A key that went down with no field active, on a keyboard shown on
    // request, goes out as a key; an active field always has the text.
    const bool noField = keyHeld ? pressField == 0 : !active;
    if (requested && noField) {
        OnRequestTyping::keyEvent(keyboardDevice(), key, text);
        return true;
    }

    switch (key) {
    case Qt::Key_Space:
        sendText(TextGate::Source::Key, QStringLiteral(" "), meantFor);
        return true;
    case Qt::Key_Backspace:
        deleteBeforeCursor(meantFor);
        return true;
    case Qt::Key_Shift:
        return true;
    default:
        break;
    }

    if (const uint32_t sym = VirtualKeyboardDevice::symFor(key))
        sendKeysym(meantFor, sym);
    else
        sendText(TextGate::Source::Key, text, meantFor);
    return true;
}

void ToviKeyboardWayland::setShownOnRequest(bool shown)
{
    // A request to show also brings back a keyboard hidden by its own key.
    if (shown == requested && !(shown && hiddenHere))
        return;
    if (shown && !keyboardDevice()) {
        qCWarning(lcWayland) << "Asked to show the keyboard, but the compositor offers no virtual keyboard"
                                " (zwp_virtual_keyboard_v1): it shows for an active text field only";
        return;
    }
    qCDebug(lcWayland) << (shown ? "Shown on request" : "Request to show taken back");
    requested = shown;
    if (shown) {
        if (!active) {
            // No field: a plain letters page, whatever the last field was.
            ToviKeyboardField::instance()->clear();
        }
        hiddenHere = false;
        announce();
        return;
    }
    if (!active)
        hiddenHere = false;
    announceLater();
}

VirtualKeyboardDevice *ToviKeyboardWayland::keyboardDevice()
{
    VirtualKeyboardDevice *device = link ? link->keyboardDevice() : nullptr;
    if (device && layoutCharacters)
        device->setLayoutCharacters(layoutCharacters());
    return device;
}

void ToviKeyboardWayland::sendText(TextGate::Source source, const QString &text, quint64 meantFor)
{
    if (text.isEmpty())
        return;
    const TextGate::Field target{link && link->hasField() ? field : 0, active};
    const QList<QByteArray> pieces = TextGate::admit(source, text, meantFor, target, &surroundingText);
    for (const QByteArray &piece : pieces) {
        sendRequest(meantFor, [this, meantFor, piece] {
            link->commitString(piece);
            // Its length only: the text may be a password or a badge.
            qCDebug(lcWayland) << "Committed" << piece.size() << "bytes to field" << meantFor;
        });
    }
    if (!pieces.isEmpty())
        followSurroundingText();
}

void ToviKeyboardWayland::sendRequest(quint64 meantFor, std::function<void()> request)
{
    pacer->send([this, meantFor, request = std::move(request)] {
        // Checked again when its turn comes: it may have waited for a
        // compositor that was not reading, while the focus moved on.
        if (!link || !link->hasField() || meantFor != field) {
            warnFieldGone("a request");
            return;
        }
        request();
    });
}

void ToviKeyboardWayland::deleteBeforeCursor(quint64 meantFor)
{
    if (!link || !link->hasField())
        return;
    if (meantFor != field) {
        warnFieldGone("a Backspace");
        return;
    }
    const bool textUnknown =
        !textReported && (surroundingText.isEmpty() || !link->canDeleteUnreportedText());
    if (inputPanelMode || textUnknown) {
        // The field's own Backspace: where the text is unknown we cannot
        // count the bytes of its last character (or the field would not
        // take a deletion), and the stock compositors pass a deletion on
        // to their text-input clients wrongly. The copy follows as far as
        // it knows the text.
        surroundingText.removeCharBeforeCursor();
        sendKeysym(meantFor, VirtualKeyboardDevice::symFor(Qt::Key_Backspace));
        followSurroundingText();
        return;
    }
    const int32_t n = surroundingText.removeCharBeforeCursor();
    if (n == 0)
        return;
    sendRequest(meantFor, [this, n] { link->deleteBeforeCursor(uint32_t(n)); });
    followSurroundingText();
}

void ToviKeyboardWayland::sendKeysym(quint64 meantFor, uint32_t sym)
{
    if (!link || !link->hasField())
        return;
    if (meantFor != field) {
        warnFieldGone("a key");
        return;
    }
    sendRequest(meantFor, [this, sym] { link->sendKeysym(sym); });
}

void ToviKeyboardWayland::hideFromKeyboard()
{
    QInputMethod *im = QGuiApplication::inputMethod();
    qCDebug(lcWayland) << "INPUT Panel onVisbileChanged. IsVisible " << im->isVisible();
    if (im->isVisible())
        return;
    qCDebug(lcWayland) << "INPUT Panel onVisbileChanged. HIDE";
    if (!link)
        return;
    if (inputPanelMode || !link->canRequestDeactivate()) {
        // A compositor built from the published protocol would disconnect
        // us for the added request. The field stays active (an NFC tag
        // still goes to it); the keyboard stays hidden until the next
        // activation or until the operator restores it.
        hiddenHere = true;
        announce();
        return;
    }
    // Also on a field the compositor has deactivated already: it may still
    // show the keyboard's window until it hears this.
    if (link->hasField())
        sendRequest(field, [this] { link->requestDeactivate(); });
}

void ToviKeyboardWayland::restore()
{
    // A field the compositor deactivated comes back with its next
    // activation, not from here.
    if (!isHiddenHere())
        return;
    qCDebug(lcWayland) << "Keyboard restored for the active field";
    hiddenHere = false;
    announce();
}

void ToviKeyboardWayland::nfcReceived(const QString &nfc, quint64 meantFor)
{
    qCDebug(lcWayland) << "string received " << NFCThread::redacted(nfc);
    sendText(TextGate::Source::Tag, nfc, meantFor);
}
