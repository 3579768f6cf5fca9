// What Qt Virtual Keyboard draws above the keyboard strip, in the real
// scene on the test compositor: a pressed top-row key's preview and a held
// one's alternates, in every layout Qt Virtual Keyboard ships, on a small
// display, a narrowed keyboard on a large one and a portrait one. The scene
// is shown in a window of the size a layer surface asks for (the strip and
// ToviKeyboardPanel::popupHeadroom() above it): every popup must lie inside
// it. How far each reaches above the strip is printed.

#include "scenekeys.h"
#include "testcompositor.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardpanel.h"

#include <QDir>
#include <QJSValue>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <qpa/qwindowsysteminterface.h>

#include <memory>

namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What an item and its children draw, in the scene.
QRectF drawn(const QQuickItem *item)
{
    QRectF bounds;
    if (!item->isVisible() || item->opacity() <= 0)
        return bounds;
    if ((item->flags() & QQuickItem::ItemHasContents) && item->width() > 0 && item->height() > 0)
        bounds = sceneRect(item);
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children)
        bounds |= drawn(child);
    return bounds;
}

// How many alternates a key offers: its layout gives them as a text or as
// a list.
int alternativeCount(const QQuickItem *key)
{
    const QVariant alternatives = key->property("alternativeKeys");
    if (alternatives.userType() == qMetaTypeId<QJSValue>())
        return alternatives.value<QJSValue>().property(QStringLiteral("length")).toInt();
    if (alternatives.userType() == QMetaType::QString)
        return alternatives.toString().size();
    return alternatives.toList().size();
}

// Every layout folder Qt Virtual Keyboard carries, the fallback (its
// English) included.
QStringList shippedLayouts()
{
    QStringList locales = QDir(QStringLiteral(":/QtQuick/VirtualKeyboard/content/layouts"))
                              .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    locales.removeAll(QStringLiteral("fallback"));
    return locales;
}

} // namespace

class TestPopupHeadroom : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void popupsFitAboveTheStrip_data();
    void popupsFitAboveTheStrip();

private:
    // Shows the layout of `locale` and waits until its keys are there.
    QQuickItem *showLayout(const QString &locale);
    // How far above the strip a pressed key's preview reaches; -1 when
    // the key shows none. With `alternates`, held until its alternates
    // show, and how far they reach.
    qreal pressKey(QQuickItem *key, qreal stripTop, qreal *alternates);

    TestCompositor compositor;
    std::unique_ptr<QQuickView> view;
    QQuickItem *root = nullptr;
    QQuickItem *inputPanel = nullptr;
    QQuickItem *keyboard = nullptr;
    QObject *vkSettings = nullptr;
};

void TestPopupHeadroom::initTestCase()
{
    // Every key goes out with no field to take it: the link's lines for it,
    // thousands, would crowd the figures out of QtTest's log.
    QLoggingCategory::setFilterRules(QStringLiteral("tovi.keyboard.wayland.debug=false\n"
                                                    "tovi.keyboard.wayland.warning=false"));
    QVERIFY(compositor.attach());
    registerToviKeyboardModule();
    view.reset(new QQuickView());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(800, 479);
    view->setSource(QUrl(QStringLiteral("qrc:/tovivirtualkeyboard.qml")));
    QCOMPARE(view->status(), QQuickView::Ready);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    root = view->rootObject();
    inputPanel = root->findChild<QQuickItem *>(QStringLiteral("inputPanel"));
    keyboard = root->findChild<QQuickItem *>(QStringLiteral("keyboard"));
    QVERIFY(inputPanel && keyboard);
    // As the panel does: the helper field served, our input method in, the
    // keyboard shown.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
        view.get(), Qt::ActiveWindowFocusReason);
    QVERIFY(QMetaObject::invokeMethod(root->findChild<QObject *>(QStringLiteral("toviIMHandler")),
                                      "setCustomInputMethod"));
    QGuiApplication::inputMethod()->show();
    vkSettings = view->engine()->singletonInstance<QObject *>(
        qmlTypeId("QtQuick.VirtualKeyboard.Settings", 2, 0, "VirtualKeyboardSettings"));
    QVERIFY(vkSettings);
    QVERIFY(shippedLayouts().size() > 30);
    // The scene makes the preview on the first press it sees.
    QQuickItem *layout = showLayout(QStringLiteral("en_US"));
    QVERIFY(layout);
    pressKey(SceneKeys::keysOf(layout).first(), 0, nullptr);
}

void TestPopupHeadroom::cleanupTestCase()
{
    view.reset();
}

QQuickItem *TestPopupHeadroom::showLayout(const QString &locale)
{
    vkSettings->setProperty("activeLocales", QStringList{locale});
    vkSettings->setProperty("locale", locale);
    QQuickItem *layout = nullptr;
    const auto loaded = [&] {
        layout = root->findChild<QQuickItem *>(QStringLiteral("keyboardLayoutLoader"));
        return layout && keyboard->property("locale").toString() == locale
               && !SceneKeys::keysOf(layout).isEmpty();
    };
    return QTest::qWaitFor(loaded, 20000) ? layout : nullptr;
}

qreal TestPopupHeadroom::pressKey(QQuickItem *key, qreal stripTop, qreal *alternates)
{
    const QPoint centre = sceneRect(key).center().toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    QQuickItem *preview = nullptr;
    const bool previewShown = QTest::qWaitFor(
        [&] {
            preview = root->findChild<QQuickItem *>(QStringLiteral("characterPreviewBubble"));
            return preview && drawn(preview).isValid();
        },
        2000);
    const qreal previewReach = previewShown ? stripTop - drawn(preview).top() : -1;
    if (alternates) {
        QQuickItem *list = nullptr;
        const bool held = QTest::qWaitFor(
            [&] {
                list = root->findChild<QQuickItem *>(QStringLiteral("alternativeKeys"));
                return list && list->property("active").toBool() && drawn(list).isValid();
            },
            5000);
        // A frame later, once laid out.
        QTest::qWait(50);
        *alternates = held ? stripTop - drawn(list).top() : -1;
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    // Gone before the next key.
    if (!QTest::qWaitFor([&] { return !preview || !drawn(preview).isValid(); }, 2000))
        qWarning() << "the preview stays after the release";
    return previewReach;
}

void TestPopupHeadroom::popupsFitAboveTheStrip_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("largeDisplay");
    QTest::newRow("800x480") << QSize(800, 480) << false;
    QTest::newRow("1280x800, narrowed") << QSize(1280, 800) << true;
    QTest::newRow("480x800, portrait") << QSize(480, 800) << false;
}

void TestPopupHeadroom::popupsFitAboveTheStrip()
{
    QFETCH(QSize, screen);
    QFETCH(bool, largeDisplay);
    // The keyboard's height follows its width; the window is made as tall
    // as the keyboard and its room, as a layer surface asks.
    const ToviKeyboardPanel::Span span = ToviKeyboardPanel::keyboardSpan(screen, largeDisplay);
    view->resize(screen.width(), screen.height() - 1);
    QTRY_COMPARE(root->size(), QSizeF(screen.width(), screen.height() - 1));
    inputPanel->setProperty("x", span.x);
    inputPanel->setProperty("width", span.width);
    QTRY_VERIFY(inputPanel->width() == span.width && inputPanel->height() > 0);
    const int stripHeight = qRound(inputPanel->height());
    const int room = ToviKeyboardPanel::popupHeadroom(stripHeight);
    view->resize(screen.width(), stripHeight + room);
    QTRY_COMPARE(root->size(), QSizeF(screen.width(), stripHeight + room));
    QCOMPARE(qRound(inputPanel->height()), stripHeight);
    QTRY_COMPARE(qRound(sceneRect(inputPanel).top()), room);

    qreal previewReach = 0;
    qreal alternatesReach = 0;
    QStringList withAlternates;
    for (const QString &locale : shippedLayouts()) {
        QQuickItem *layout = showLayout(locale);
        QVERIFY2(layout, qPrintable(locale + QStringLiteral(": no layout")));
        const QList<QQuickItem *> keys = SceneKeys::keysOf(layout);
        qreal topRow = sceneRect(keys.first()).top();
        for (const QQuickItem *key : keys)
            topRow = qMin(topRow, sceneRect(key).top());
        const qreal stripTop = sceneRect(inputPanel).top();
        bool heldOne = false;
        for (QQuickItem *key : keys) {
            if (sceneRect(key).top() > topRow + 1 || key->property("text").toString().isEmpty())
                continue;
            // One held key a layout: the alternates are one row, whichever
            // key they belong to.
            const bool hold = !heldOne && alternativeCount(key) > 1;
            qreal alternates = -1;
            const qreal preview = pressKey(key, stripTop, hold ? &alternates : nullptr);
            const QString where = QStringLiteral("%1, key %2").arg(locale, key->property("text").toString());
            QVERIFY2(preview > 0, qPrintable(where + QStringLiteral(": no preview")));
            QVERIFY2(preview <= room, qPrintable(where + QStringLiteral(": preview reaches %1 above the strip").arg(preview)));
            previewReach = qMax(previewReach, preview);
            if (hold) {
                heldOne = true;
                withAlternates << locale;
                QVERIFY2(alternates > 0, qPrintable(where + QStringLiteral(": no alternates")));
                QVERIFY2(alternates <= room,
                         qPrintable(where + QStringLiteral(": alternates reach %1 above the strip").arg(alternates)));
                alternatesReach = qMax(alternatesReach, alternates);
            }
        }
    }
    qInfo().noquote() << QStringLiteral("%1: keyboard %2x%3, room above it %4: the preview reaches %5 (%6 of the "
                                        "keyboard's height), the alternates %7 (%8), in %9 layouts (%10 with "
                                        "alternates on the top row)")
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(span.width)
                             .arg(stripHeight)
                             .arg(room)
                             .arg(previewReach)
                             .arg(previewReach / stripHeight, 0, 'f', 3)
                             .arg(alternatesReach)
                             .arg(alternatesReach / stripHeight, 0, 'f', 3)
                             .arg(shippedLayouts().size())
                             .arg(withAlternates.size());
    QVERIFY(!withAlternates.isEmpty());
}

QTEST_MAIN(TestPopupHeadroom)
#include "tst_popupheadroom.moc"
