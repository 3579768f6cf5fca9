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
    keyAwaitingReport = false;
    ToviKeyboardField::instance()->clear();
    // Before the field's text comes, if it comes: no capital where the
    // field may already hold text.
    followSurroundingText();
    announce();
}

void ToviKeyboardWayland::fieldDeactivated()
{
    qCDebug(lcWayland) << "Field" << field << "inactive";
    active = false;
    // A key held down may not go on repeating into a field the operator
    // has left. Its release may still type there where the held context
    // takes it, unless the key has typed already: a key that repeated
    // types nothing at its release.
    if (keyHeld && pressField != 0 && pressField == field)
        ToviKeyboardField::instance()->leaveUnderHeldKey(link && link->hasField() && pressEvents == 0);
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

void ToviKeyboardWayland::surroundingTextChanged(const QByteArray &text, uint32_t cursor,
                                                 uint32_t anchor, SurroundingText::Cause cause)
{
    // Where reports never lag, each is the field's text as it is now.
    const SurroundingText::Cause taken =
        link && link->textEditing().reportsMayLag ? cause : SurroundingText::Cause::Other;
    const SurroundingText::Report report = surroundingText.set(text.constData(), cursor, anchor, taken);
    textReported = true;
    if (report == SurroundingText::Report::Behind) {
        // The copy already holds what the keyboard sent since: capitals
        // keep following it, not the field's late news.
        qCDebug(lcWayland) << "Field" << field << "reports text from before the keyboard's last edits:"
                           << text.size() << "bytes";
        return;
    }
    qCDebug(lcWayland) << "Field" << field << "text:" << text.size() << "bytes, cursor" << cursor
                       << "anchor" << anchor;
    if (keyAwaitingReport && surroundingText.isConfirmed())
        keyAwaitingReport = false;
    followSurroundingText();
}

void ToviKeyboardWayland::followSurroundingText()
{
    const bool fieldStartKnown = textReported || !link || link->textEditing().unreportedTextIsEmpty;
    ToviKeyboardField::instance()->setAtSentenceStart(surroundingText.atSentenceStart(fieldStartKnown));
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
    pressEvents = 0;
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
    // A press types once, at its release, or repeats while held: whatever
    // comes after its first key event is a repeat.
    const TextGate::Source source =
        keyHeld && pressEvents++ > 0 ? TextGate::Source::Repeat : TextGate::Source::Key;

    switch (key) {
    case Qt::Key_Space:
        sendText(source, QStringLiteral(" "), meantFor);
        return true;
    case Qt::Key_Backspace:
        deleteBeforeCursor(source, meantFor);
        return true;
    case Qt::Key_Shift:
        return true;
    default:
        break;
    }

    if (const uint32_t sym = VirtualKeyboardDevice::symFor(key))
        sendKeysym(source, meantFor, sym);
    else
        sendText(source, text, meantFor);
    return true;
}

TextGate::Field ToviKeyboardWayland::target() const
{
    return {link && link->hasField() ? field : 0, active};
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
    const QList<QByteArray> pieces = TextGate::admit(source, text, meantFor, target(), &surroundingText);
    const bool terminal = ToviKeyboardField::instance()->contentPurpose() == ToviKeyboardField::PurposeTerminal;
    const bool asKeys = link && link->keyboardDevice()
                        && (keyAwaitingReport || (terminal && link->textEditing().typesTerminalTextAsKeys));
    for (const QByteArray &piece : pieces) {
        if (asKeys) {
            sendAsKeys(source, meantFor, piece);
            continue;
        }
        sendRequest(source, meantFor, QStringLiteral("%1 bytes of input").arg(piece.size()), piece.size(),
                    [this, meantFor, piece] {
                        link->commitString(piece);
                        // Its length only: the text may be a password or a badge.
                        qCDebug(lcWayland) << "Committed" << piece.size() << "bytes to field" << meantFor;
                    });
    }
    if (!pieces.isEmpty())
        followSurroundingText();
}

void ToviKeyboardWayland::sendAsKeys(TextGate::Source source, quint64 meantFor, const QByteArray &piece)
{
    sendRequest(source, meantFor, QStringLiteral("%1 bytes of input as keys").arg(piece.size()), piece.size(),
                [this, meantFor, piece] {
                    VirtualKeyboardDevice *device = keyboardDevice();
                    const QVector<uint> codes = QString::fromUtf8(piece).toUcs4();
                    int sent = 0;
                    for (const uint character : codes) {
                        if (device && device->isReady() && device->typeCharacter(char32_t(character))) {
                            ++sent;
                            continue;
                        }
                        // No key for it (no keysym, or the device went):
                        // the field still gets it, as text.
                        link->commitString(QString::fromUcs4(&character, 1).toUtf8());
                    }
                    // Counts only: the text may be a password or a badge.
                    qCDebug(lcWayland) << "Typed" << sent << "of" << codes.size() << "characters as keys to field"
                                       << meantFor;
                });
}

void ToviKeyboardWayland::sendRequest(TextGate::Source source, quint64 meantFor, const QString &what,
                                      int textBytes, std::function<void()> request)
{
    pacer->send(
        [this, source, meantFor, what, request = std::move(request)] {
            // Asked again when its turn comes: it may have waited for a
            // compositor that was not reading, while the field was left or
            // the focus moved on.
            const TextGate::Verdict goes = link ? TextGate::verdict(source, meantFor, target())
                                                : TextGate::Verdict::NoField;
            if (goes != TextGate::Verdict::Goes) {
                TextGate::warnDropped(goes, what);
                return;
            }
            request();
        },
        textBytes);
}

void ToviKeyboardWayland::deleteBeforeCursor(TextGate::Source source, quint64 meantFor)
{
    if (!link || !link->hasField())
        return;
    const TextGate::Verdict goes = TextGate::verdict(source, meantFor, target());
    if (goes != TextGate::Verdict::Goes) {
        TextGate::warnDropped(goes, QStringLiteral("a Backspace"));
        return;
    }
    const InputMethodLink::TextEditing editing = link->textEditing();
    const bool textUnknown =
        !textReported && (surroundingText.isEmpty() || !editing.deletesUnreportedText);
    // A field whose reports lag may not hold what the copy holds: a
    // deletion counted on the copy could miss, or be refused.
    const bool textStale = editing.reportsMayLag && !surroundingText.isConfirmed();
    const bool selection = surroundingText.hasSelection() && !editing.deletesSelection;
    if (inputPanelMode || textUnknown || textStale || selection) {
        // The field's own Backspace: where the text is unknown we cannot
        // count the bytes of its last character (or the field would not
        // take a deletion), and the stock compositors pass a deletion on
        // to their text-input clients wrongly. It removes a selection as
        // a hardware Backspace does. The copy follows as far as it knows
        // the text.
        surroundingText.removeBeforeCursor();
        sendKeysym(source, meantFor, VirtualKeyboardDevice::symFor(Qt::Key_Backspace));
        followSurroundingText();
        return;
    }
    const SurroundingText::Deletion deletion = surroundingText.removeBeforeCursor();
    if (deletion.length == 0)
        return;
    sendRequest(source, meantFor, QStringLiteral("a Backspace"), 0,
                [this, deletion] { link->deleteSurrounding(deletion); });
    followSurroundingText();
}

void ToviKeyboardWayland::sendKeysym(TextGate::Source source, quint64 meantFor, uint32_t sym)
{
    if (!link || !link->hasField())
        return;
    const TextGate::Verdict goes = TextGate::verdict(source, meantFor, target());
    if (goes != TextGate::Verdict::Goes) {
        TextGate::warnDropped(goes, QStringLiteral("a key"));
        return;
    }
    // Where keys take another way than text (input-method v2's virtual
    // keyboard), the text that follows goes the key's way until the field
    // reports the key's effect (keyAwaitingReport).
    if (textReported && link->keyboardDevice())
        keyAwaitingReport = true;
    sendRequest(source, meantFor, QStringLiteral("a key"), 0, [this, sym] { link->sendKeysym(sym); });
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
        sendRequest(TextGate::Source::Key, field, QStringLiteral("a hide request"), 0,
                    [this] { link->requestDeactivate(); });
}

void ToviKeyboardWayland::followHideKey()
{
    connect(QGuiApplication::inputMethod(), &QInputMethod::visibleChanged, this,
            &ToviKeyboardWayland::hideFromKeyboard, Qt::UniqueConnection);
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
