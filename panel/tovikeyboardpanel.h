#ifndef TOVIKEYBOARDPANEL_H
#define TOVIKEYBOARDPANEL_H

#include <QQuickView>
#include <QTimer>

#include <functional>

class QScreen;

// The frameless window along the bottom of the screen that hosts the
// keyboard scene; shown while a text field is being edited.
class ToviKeyboardPanel : public QQuickView
{
    Q_OBJECT

public:
    // Loads the scene; the window is first shown by finishStart().
    ToviKeyboardPanel();
    ~ToviKeyboardPanel() override;

    // Once the input method is bound: shows the window once, which the
    // virtual keyboard needs to initialise. With a field active already the
    // window stays up for it (activate() then finishes the show); otherwise
    // it hides, and the scene's deferred set-up is done now. Then the
    // settings are read.
    void finishStart(bool fieldActive);

    void activate(bool active);
    // The keyboard hid itself while its field stays active, where nothing
    // else brings it back: a small handle at the bottom edge, the only part
    // of the window that takes touches meanwhile, restores it with a tap.
    void showRestoreHandle(bool show);

    // Where the keyboard lies across a window of `window`: the whole width,
    // or on a large display in landscape (a square counts as landscape) the
    // middle four fifths, in whole pixels. The tools that find the keys
    // use it too.
    struct Span
    {
        int x;
        int width;
    };
    static Span keyboardSpan(const QSize &window, bool largeDisplay);

    // The room above the keyboard strip that a layer-surface window keeps
    // for what Qt Virtual Keyboard draws above the keys: a pressed key's
    // preview and a held key's alternates, which for the top row lie above
    // the strip. The style scales both with the keyboard's height (the
    // preview is a key tall and reaches a fifth of it above the strip, the
    // alternates less), so the room is a quarter of it, rounded up: a
    // margin of a twentieth. The language list opens inside the keyboard.
    static int popupHeadroom(int keyboardHeight);

    // The characters the layout shown can type, with their alternatives
    // and both cases, as the scene has them.
    QString layoutCharacters() const;

private slots:
    void _update();
    void _keyDownChanged();

private:
    void showKeyboard();
    void hideKeyboard();
    // Ends a press made with a pointer that the hidden window will never
    // hear the release of.
    void endPointerPress();
    // Narrows and centres the keyboard on a large display in landscape,
    // once the size is known; across the whole width otherwise.
    void fitToDisplay();
    // The window covers its screen but the top row of pixels, and follows
    // the screen when its size changes (the panel turned). A layer surface
    // gets its width from the compositor and asks for its height itself
    // (fitLayerHeight()).
    void placeOnScreen();
    // As a layer surface the window is only as tall as the keyboard and the
    // room its popups take above it, and follows the keyboard's height.
    void fitLayerHeight();
    void followScreen(QScreen *screen);
    // The input region follows the keyboard (or its handle) when it moves.
    void followKeyboardGeometry();
    // Only the strip where the keyboard is drawn takes touches, across the
    // whole width of the screen.
    void limitInputToKeyboard();
    void limitInputToHandle();
    void serveHelperField();
    // Runs `work` once, when what this turn of the event loop asked of the
    // compositor has been sent; `pending` holds the wait, and a second call
    // replaces the first.
    void afterRequestsSent(QMetaObject::Connection &pending, const std::function<void()> &work);

    QObject *inputPanel;
    QObject *imHandler;
    QObject *restoreHandle = nullptr;
    bool keyboardShown = false;
    bool handleShown = false;
    QTimer retryTimer;
    // The keyboard's x and width are ours once a large display has been
    // seen (the scene's bindings give the whole width until then), and
    // follow the window and the display size from then on.
    bool spanOwned = false;
    bool narrowed = false;
    // A fit that came while a key was down, done at its release.
    bool fitPending = false;
    QMetaObject::Connection screenGeometry;
    // A show asks the service for fresh settings after its first frame.
    bool settingsWanted = false;
    QMetaObject::Connection settingsAfterFrame;
    QMetaObject::Connection startOverAfterHide;
};

#endif
