#include "tovikeyboardpanel.h"

#include "kuvatimings.h"
#include "layershellplacement.h"
#include "tovikeyboardsettings.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QQmlError>
#include <QQuickItem>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

Q_LOGGING_CATEGORY(lcPanel, "tovi.keyboard.panel")

ToviKeyboardPanel::ToviKeyboardPanel()
    : QQuickView(static_cast<QWindow *>(nullptr))
    , inputPanel(nullptr)
    , imHandler(nullptr)
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
             | Qt::WindowDoesNotAcceptFocus);
    setWindowState(Qt::WindowNoState);

    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setAlphaBufferSize(8);
    setFormat(surfaceFormat);
    setColor(Qt::transparent);

    followScreen(QGuiApplication::primaryScreen());
    connect(this, &QWindow::screenChanged, this, &ToviKeyboardPanel::followScreen);

    // No text cursor of this process is ever seen (the one text field is
    // the hidden helper), but the virtual keyboard's input panel runs a
    // looping animation timed by the cursor flash rate, hidden or shown,
    // which woke the idle keyboard twice a second. A flash time of 0 is
    // Qt's own "no blink", and stops it.
    QGuiApplication::styleHints()->setCursorFlashTime(0);

    setResizeMode(QQuickView::SizeRootObjectToView);
    setSource(QUrl(QStringLiteral("qrc:/tovivirtualkeyboard.qml")));
    // Qt prints these too, but not where the keyboard's own log is read.
    const QList<QQmlError> sceneErrors = errors();
    for (const QQmlError &error : sceneErrors)
        qCWarning(lcPanel).noquote() << "Scene error:" << error.toString();

    // Read only where the window is a layer surface, when it is made.
    LayerShellPlacement::prepare(this);

    inputPanel = findChild<QObject *>(QStringLiteral("inputPanel"));
    fitLayerHeight();
    imHandler = findChild<QObject *>(QStringLiteral("toviIMHandler"));
    restoreHandle = findChild<QObject *>(QStringLiteral("restoreHandle"));
    if (!imHandler)
        qCWarning(lcPanel) << "showKeyboard error: no tovi handler.";
    else
        connect(imHandler, SIGNAL(keyDownChanged()), this, SLOT(_keyDownChanged()));
    if (!inputPanel)
        qCWarning(lcPanel) << "No keyboard in the scene: its window will never be shown."
                           << "Are the QML modules it imports installed?";

    // A turned screen gives the window a new size; the keyboard's span and
    // the strip that takes touches follow it.
    connect(this, &QWindow::widthChanged, this, [this] { fitToDisplay(); });
    connect(this, &QWindow::heightChanged, this, [this] { fitToDisplay(); });
    if (auto *keyboard = qobject_cast<QQuickItem *>(inputPanel)) {
        connect(keyboard, &QQuickItem::yChanged, this, &ToviKeyboardPanel::followKeyboardGeometry);
        connect(keyboard, &QQuickItem::heightChanged, this, &ToviKeyboardPanel::followKeyboardGeometry);
        connect(keyboard, &QQuickItem::heightChanged, this, &ToviKeyboardPanel::fitLayerHeight);
    }

    // The service answers when it answers: its settings take effect then,
    // and the retries stop.
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(KUVATimings::current().settingsRetryMs);
    connect(&retryTimer, &QTimer::timeout, this, &ToviKeyboardPanel::_update);
    connect(this, &QQuickWindow::frameSwapped, this, [this] {
        if (!settingsWanted || !imHandler)
            return;
        settingsWanted = false;
        // After the frame, so that the reads cannot hold it up.
        afterRequestsSent(settingsAfterFrame, [this] {
            QMetaObject::invokeMethod(imHandler, "updateInputPanel", Qt::AutoConnection);
        });
    });
    // Likewise the scene's start-over for the next field, after the hiding.
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            return;
        endPointerPress();
        if (!imHandler)
            return;
        afterRequestsSent(startOverAfterHide, [this] {
            QMetaObject::invokeMethod(imHandler, "startOverWhileHidden", Qt::AutoConnection);
        });
    });
    connect(ToviKeyboardSettings::instance(), &ToviKeyboardSettings::readFinished, this, [this](bool fresh) {
        if (!fresh)
            return;
        retryTimer.stop();
        // A size that only a later answer gives is applied then, and so is
        // a display size that has changed since.
        if (ToviKeyboardSettings::instance()->largeDisplay() != narrowed)
            fitToDisplay();
    });
}

void ToviKeyboardPanel::followScreen(QScreen *screen)
{
    disconnect(screenGeometry);
    if (!screen)
        return;
    screenGeometry = connect(screen, &QScreen::geometryChanged, this, &ToviKeyboardPanel::placeOnScreen);
    placeOnScreen();
}

void ToviKeyboardPanel::placeOnScreen()
{
    // The compositor configures a layer surface with the output's width,
    // and with the height it asks for; a geometry of our own would only
    // draw a frame of a size it was not given. The screen's turn still
    // reaches the keyboard's span.
    if (LayerShellPlacement::isLayerSurface(this)) {
        fitToDisplay();
        return;
    }
    QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // Starts one pixel down and one pixel short, so it still reaches the
    // bottom edge of the screen.
    const QRect screenGeometry = where->geometry();
    const QRect wanted(0, 1, screenGeometry.width(), screenGeometry.height() - 1);
    if (geometry() == wanted)
        return;
    qCDebug(lcPanel) << "Screen" << screenGeometry.width() << "x" << screenGeometry.height();
    setGeometry(wanted);
}

void ToviKeyboardPanel::fitLayerHeight()
{
    // Without a keyboard the window keeps its own height, as elsewhere.
    const int keyboardHeight = inputPanel ? inputPanel->property("height").toInt() : 0;
    if (keyboardHeight <= 0)
        return;
    LayerShellPlacement::fitHeight(this, keyboardHeight + popupHeadroom(keyboardHeight));
}

int ToviKeyboardPanel::popupHeadroom(int keyboardHeight)
{
    return (qMax(keyboardHeight, 0) + 3) / 4;
}

void ToviKeyboardPanel::afterRequestsSent(QMetaObject::Connection &pending, const std::function<void()> &work)
{
    disconnect(pending);
    // Qt's Wayland plugin sends what the window asked for (a frame, an
    // unmapping) when the event loop is about to wait, in a slot connected
    // before this one.
    QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance();
    if (!loop) {
        work();
        return;
    }
    pending = connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [&pending, work] {
        disconnect(pending);
        work();
    });
}

void ToviKeyboardPanel::finishStart(bool fieldActive)
{
    // The virtual keyboard only initialises inside a shown window.
    show();

    // Qt's Wayland plugin hands the focus window back to whatever the
    // compositor last activated (nothing, for an input method) whenever the
    // keyboard focus changes; the virtual keyboard would then serve no item
    // and its Shift keys would go dead in the middle of an edit. Queued:
    // not from inside Qt's own change of the focus window.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focus) {
        if (focus == this || !isVisible())
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible())
                    serveHelperField();
            },
            Qt::QueuedConnection);
    });

    if (imHandler)
        QMetaObject::invokeMethod(imHandler, "setCustomInputMethod", Qt::AutoConnection);
    serveHelperField();

    // With a field active already the window stays up for it: the surface
    // the compositor configured at this show is the one that maps.
    if (!fieldActive || !inputPanel)
        hide();
    // The work of a first show done here, at start-up, so that the operator's
    // first field gets the keyboard sooner: the scene's deferred set-up (the
    // keyboard layout for the locales just set, which the virtual keyboard
    // loads on the next turn of the event loop) runs now rather than ahead of
    // the first frame; no bus call is pending yet, so nothing read or logged
    // changes. The scene is not drawn ahead off screen: Qt 5.15 grabs a
    // hidden software-drawn window only by chance. Its grabWindow() takes the
    // software render context for an OpenGL one and reads past its end;
    // where that memory is zero it goes the OpenGL way, loads Mesa's driver
    // and, where no EGL context can be made, crashes (seen at start-up on a
    // loaded machine).
    QCoreApplication::sendPostedEvents();
    _update();
}

ToviKeyboardPanel::~ToviKeyboardPanel()
{
    // QWindow's destructor hides the window, after this part of it is gone:
    // nothing of the panel may answer that.
    disconnect(this, &QWindow::visibleChanged, this, nullptr);
    disconnect(settingsAfterFrame);
    disconnect(startOverAfterHide);
}

void ToviKeyboardPanel::_update()
{
    ToviKeyboardSettings *settings = ToviKeyboardSettings::instance();
    if (!settings || !settings->update()) {
        qCDebug(lcPanel) << "Rescheduling update";
        retryTimer.start();
        return;
    }
    fitToDisplay();
}

void ToviKeyboardPanel::fitToDisplay()
{
    // Not under a key that is down: the keys would move under the
    // operator's finger, and its release would type whichever key lies
    // there by then. The release does it.
    if (imHandler && imHandler->property("keyDown").toBool()) {
        fitPending = true;
        return;
    }
    fitPending = false;
    const bool large = ToviKeyboardSettings::instance()->largeDisplay();
    // Until a large display is seen, the scene's own bindings keep the
    // keyboard across the window, whatever its size.
    if (!large && !spanOwned)
        return;
    spanOwned = true;
    narrowed = large;

    const QRect g = geometry();
    if (large)
        qCDebug(lcPanel) << "Resizing to " << g.width() << "x" << g.height();

    if (!inputPanel)
        return;
    // A layer surface is only as tall as the keyboard: whether the panel
    // stands upright is its screen's to say.
    QSize across = g.size();
    if (LayerShellPlacement::isLayerSurface(this) && screen())
        across.setHeight(screen()->geometry().height());
    const Span span = keyboardSpan(across, large);
    inputPanel->setProperty("x", span.x);
    inputPanel->setProperty("width", span.width);
    // The settings may come while a field is being edited: the narrower
    // keyboard is also lower, and the strip that takes touches follows it
    // now rather than at the next show.
    followKeyboardGeometry();
}

void ToviKeyboardPanel::_keyDownChanged()
{
    // After the release's text has gone, not from inside the scene's
    // handling of the key.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (fitPending)
                fitToDisplay();
        },
        Qt::QueuedConnection);
}

void ToviKeyboardPanel::followKeyboardGeometry()
{
    if (keyboardShown)
        limitInputToKeyboard();
    else if (handleShown)
        limitInputToHandle();
}

ToviKeyboardPanel::Span ToviKeyboardPanel::keyboardSpan(const QSize &window, bool largeDisplay)
{
    const int w = window.width();
    if (!largeDisplay || window.height() > w)
        return {0, w};
    return {w / 10, (w * 4) / 5};
}

void ToviKeyboardPanel::activate(bool active)
{
    qCDebug(lcPanel) << "void ToviKeyboardPanel::activate(bool)" << "active:" << active;
    if (active)
        showKeyboard();
    else
        hideKeyboard();
}

void ToviKeyboardPanel::serveHelperField()
{
    // Qt hands its input context the focus object of the active window. A
    // compositor never activates an input method's window (it must not take
    // the keyboard focus from the client's field), so without this the
    // virtual keyboard would serve no item at all: it would never see the
    // helper field's hints, pick no layout for the field, and leave its
    // Shift keys disabled. The window is marked active within Qt only; the
    // compositor is not asked for anything.
    if (QGuiApplication::focusWindow() != this)
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            this, Qt::ActiveWindowFocusReason);
}

void ToviKeyboardPanel::showKeyboard()
{
    // Asked for once the keyboard is on the screen: building the calls, and
    // handling answers that come before the first frame, held the frame up
    // by half a millisecond. Their answer is applied when it comes anyway.
    settingsWanted = true;

    // Without the keyboard the window would be empty, transparent and
    // without a mask: it would take every touch on the screen away from the
    // operator's application.
    if (!inputPanel) {
        qCWarning(lcPanel) << "showKeyboard error: no panel.";
        return;
    }

    show();
    serveHelperField();
    keyboardShown = true;
    limitInputToKeyboard();

    qCDebug(lcPanel) << "set InputMethod visible";
    QGuiApplication::inputMethod()->setVisible(true);
}

void ToviKeyboardPanel::limitInputToKeyboard()
{
    const int y = inputPanel->property("y").toInt();
    const int h = inputPanel->property("height").toInt();
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();

    // The whole width takes input, also where a narrowed keyboard leaves
    // room at the sides; only the strip above the keyboard lets touches
    // through to the application. Set in one step: Qt's Wayland plugin
    // commits each mask on its own, and an empty one in between would let
    // the whole transparent window take touches for a frame.
    const QRegion region(0, y, screenWidth, h);
    if (mask() != region)
        setMask(region);
    // As a layer surface: applications make room for the strip, so a field
    // at the bottom of the screen is not covered.
    LayerShellPlacement::reserve(this, height() - y);
}

void ToviKeyboardPanel::limitInputToHandle()
{
    // Straight from the keyboard's strip to the handle, as the other way.
    const QRegion region(restoreHandle->property("x").toInt(), restoreHandle->property("y").toInt(),
                         restoreHandle->property("width").toInt(),
                         restoreHandle->property("height").toInt());
    if (mask() != region)
        setMask(region);
    // As a layer surface: applications take the room back, all but the
    // handle's height.
    LayerShellPlacement::reserve(this, height() - restoreHandle->property("y").toInt());
}

void ToviKeyboardPanel::showRestoreHandle(bool show)
{
    qCDebug(lcPanel) << "Restore handle" << (show ? "shown" : "hidden");
    // No keyboard, nothing to restore; and no window without a keyboard.
    if (!restoreHandle || !inputPanel) {
        if (show)
            qCWarning(lcPanel) << "No restore handle in the scene: the keyboard comes back with the next field";
        return;
    }
    handleShown = show;
    restoreHandle->setProperty("visible", show);
    if (show) {
        // Announced before the keyboard goes: the window stays mapped, and
        // from now on only the handle takes touches.
        QQuickView::show();
        limitInputToHandle();
    } else if (!keyboardShown) {
        hide();
    }
}

void ToviKeyboardPanel::endPointerPress()
{
    // The compositor hands a pointer's release to the surface under the
    // pointer, and a hidden window has none: the item that took the press
    // would keep it, and take the pointer's next motion over the keyboard
    // shown again for a slide from the old key on to a new one, which then
    // types twice with the click that follows. Taken from it, the press
    // ends as Qt Quick ends any lost grab, which Qt Virtual Keyboard takes
    // for a cancel: nothing types. A touch on the keys is left alone: a
    // key kept for its release still types when the touch ends.
    if (QQuickItem *grabber = mouseGrabberItem()) {
        qCDebug(lcPanel) << "A pointer press on the keyboard ends with its window";
        grabber->ungrabMouse();
    }
}

void ToviKeyboardPanel::hideKeyboard()
{
    if (!inputPanel) {
        qCWarning(lcPanel) << "hideKeyboard error: no panel.";
        return;
    }
    keyboardShown = false;
    // A handle left in the keyboard's place keeps the window.
    if (!handleShown)
        hide();
}

QString ToviKeyboardPanel::layoutCharacters() const
{
    return imHandler ? imHandler->property("layoutCharacters").toString() : QString();
}
