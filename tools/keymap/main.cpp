// tovi-keymap: where each key of the keyboard is, for tests and the demo.
//
// Loads the keyboard's own scene (the QML compiled into the program, with
// the program's QML module) offscreen, at the size the keyboard's window has
// on a given screen, in a given language and for a given content type, and
// prints the centre of every key it shows. See README.md for the output.

#include "keymapoptions.h"
#include "scenekeys.h"
#include "tovikeyboardfield.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardpanel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

[[noreturn]] void fail(const QString &why)
{
    QTextStream(stderr) << "tovi-keymap: " << why << '\n';
    ::exit(1);
}

// Lets the scene settle: deferred calls run, and layouts are laid out (Qt
// Quick lays out at polish time, just before it draws).
void settle(QQuickView *view)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        view->grabWindow();
    }
}

// Qt Virtual Keyboard's key types, by the name of their QML type.
QString qmlTypeName(const QObject *object)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        const QString name = QString::fromLatin1(meta->className());
        const int suffix = name.indexOf(QLatin1String("_QMLTYPE_"));
        if (suffix > 0)
            return name.left(suffix);
    }
    return QString();
}

// The name a key goes by: what it types, or what it does.
QString keyName(const QQuickItem *key)
{
    static const QHash<QString, QString> functionKeys = {
        {QStringLiteral("BackspaceKey"), QStringLiteral("backspace")},
        {QStringLiteral("EnterKey"), QStringLiteral("enter")},
        {QStringLiteral("ShiftKey"), QStringLiteral("shift")},
        {QStringLiteral("SpaceKey"), QStringLiteral("space")},
        {QStringLiteral("SymbolModeKey"), QStringLiteral("symbols")},
        {QStringLiteral("ChangeLanguageKey"), QStringLiteral("language")},
        {QStringLiteral("HideKeyboardKey"), QStringLiteral("hide")},
        {QStringLiteral("HandwritingModeKey"), QStringLiteral("handwriting")},
        {QStringLiteral("InputModeKey"), QStringLiteral("inputmode")},
        {QStringLiteral("FillerKey"), QString()},
    };
    const QString type = qmlTypeName(key);
    if (functionKeys.contains(type))
        return functionKeys.value(type);
    if (key->property("key").toInt() == Qt::Key_Space)
        return QStringLiteral("space");
    return key->property("text").toString();
}

void printItem(const QString &name, const QQuickItem *item, bool enabled)
{
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    out() << "key " << r.center().x() << ' ' << r.center().y() << ' ' << r.width() << ' '
          << r.height() << ' ' << (enabled ? 1 : 0) << ' ' << name << '\n';
}

QQuickItem *findKey(QQuickItem *layout, const QString &name)
{
    for (QQuickItem *key : SceneKeys::keysOf(layout)) {
        if (keyName(key) == name)
            return key;
    }
    return nullptr;
}

void printKeys(QQuickItem *layout, const QString &prefix)
{
    for (QQuickItem *key : SceneKeys::keysOf(layout)) {
        const QString name = keyName(key);
        if (!name.isEmpty())
            printItem(prefix + name, key, key->isEnabled());
    }
}

// The list the language key opens: one entry per language offered.
void printLanguageList(QQuickItem *root, QQuickItem *keyboard, QQuickItem *layout, QQuickView *view)
{
    QQuickItem *languageKey = findKey(layout, QStringLiteral("language"));
    if (!languageKey || !languageKey->isEnabled())
        return;
    QMetaObject::invokeMethod(languageKey, "clicked");
    settle(view);
    auto *list = root->findChild<QQuickItem *>(QStringLiteral("languagePopupList"));
    if (list && list->isVisible()) {
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QList<QQuickItem *> entries = list->property("contentItem").value<QQuickItem *>()->childItems();
        for (QQuickItem *entry : entries) {
            QQmlContext *context = qmlContext(entry);
            const QString locale = context ? context->contextProperty(QStringLiteral("localeName")).toString()
                                           : QString();
            const QRectF r = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            if (!locale.isEmpty() && entry->isVisible() && shown.contains(r.center()))
                printItem(QStringLiteral("language:") + locale, entry, true);
        }
    }
    QMetaObject::invokeMethod(keyboard, "hideLanguagePopup");
    settle(view);
}

} // namespace

int main(int argc, char *argv[])
{
    // The keyboard's own setting: the scene needs Qt Virtual Keyboard as the
    // input context. Nothing here is ever shown, whatever display the caller
    // has.
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);

    KeyMapOptions options;
    QString problem;
    if (!KeyMapOptions::fromArguments(app.arguments(), &options, &problem))
        fail(problem + QStringLiteral("; see --help"));

    registerToviKeyboardModule();

    // The keyboard's window covers the screen but its top row of pixels, and
    // the compositor shows it at the top left corner.
    const QSize window(options.screen.width(), options.screen.height() - 1);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(window);
    view.setSource(QUrl(QStringLiteral("qrc:/tovivirtualkeyboard.qml")));
    if (view.status() != QQuickView::Ready)
        fail(QStringLiteral("the keyboard scene did not load"));
    view.show();
    // The helper field must be the focus object before the keyboard is
    // shown, as in the keyboard's own window.
    view.requestActivate();
    QElapsedTimer activation;
    activation.start();
    while (QGuiApplication::focusWindow() != &view && activation.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QQuickItem *root = view.rootObject();
    QObject *handler = root->findChild<QObject *>(QStringLiteral("toviIMHandler"));
    auto *inputPanel = root->findChild<QQuickItem *>(QStringLiteral("inputPanel"));
    auto *keyboard = root->findChild<QQuickItem *>(QStringLiteral("keyboard"));
    if (!handler || !inputPanel || !keyboard)
        fail(QStringLiteral("the keyboard scene lacks its handler, panel or keyboard"));
    QMetaObject::invokeMethod(handler, "setCustomInputMethod");
    // As the panel does when it shows the keyboard (Shift keys, for one,
    // are enabled only then).
    QGuiApplication::inputMethod()->show();

    QObject *vkSettings = view.engine()->singletonInstance<QObject *>(
        qmlTypeId("QtQuick.VirtualKeyboard.Settings", 2, 0, "VirtualKeyboardSettings"));
    if (!vkSettings)
        fail(QStringLiteral("no VirtualKeyboardSettings"));
    vkSettings->setProperty("activeLocales", options.offeredLocales());
    vkSettings->setProperty("locale", options.locale);

    // What the panel does once it has read a display over 14 inches.
    if (options.largeDisplay) {
        const ToviKeyboardPanel::Span span = ToviKeyboardPanel::keyboardSpan(window, true);
        inputPanel->setProperty("x", span.x);
        inputPanel->setProperty("width", span.width);
    }

    ToviKeyboardField::instance()->setContentType(options.hint, options.purpose);
    settle(&view);

    // The virtual keyboard loads a layout on a later turn of the event loop,
    // which on a busy machine can be later than the settling above.
    QQuickItem *layout = nullptr;
    QElapsedTimer loading;
    loading.start();
    for (;;) {
        layout = root->findChild<QQuickItem *>(QStringLiteral("keyboardLayoutLoader"));
        if (layout && !keyboard->property("layout").toString().isEmpty()
            && !SceneKeys::keysOf(layout).isEmpty())
            break;
        if (loading.elapsed() > 20000)
            fail(QStringLiteral("no keyboard layout loaded"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        settle(&view);
    }

    const QRectF strip = inputPanel->mapRectToScene(
        QRectF(0, 0, inputPanel->width(), inputPanel->height()));
    out() << "window " << window.width() << ' ' << window.height() << '\n';
    out() << "keyboard " << strip.x() << ' ' << strip.y() << ' ' << strip.width() << ' '
          << strip.height() << '\n';
    // Where the keyboard leaves its handle when it hides itself while the
    // field stays active (it is drawn only then).
    if (auto *handle = root->findChild<QQuickItem *>(QStringLiteral("restoreHandle"))) {
        const QRectF r = handle->mapRectToScene(QRectF(0, 0, handle->width(), handle->height()));
        out() << "handle " << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
    }
    out() << "layout " << keyboard->property("layout").toString() << '\n';
    out() << "locale " << keyboard->property("locale").toString() << '\n';
    printKeys(layout, QString());
    printLanguageList(root, keyboard, layout, &view);

    if (QQuickItem *symbolKey = findKey(layout, QStringLiteral("symbols"))) {
        QMetaObject::invokeMethod(symbolKey, "clicked");
        settle(&view);
        printKeys(layout, QStringLiteral("symbols:"));
    }
    out().flush();
    return 0;
}
