// The keyboard scene on its own: the layout bindings and the custom input
// method, with the settings read from the stand-in service beforehand.

#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layoutBindings_data();
    void layoutBindings();
    void inputModesAreLatinAndNumeric_data();
    void inputModesAreLatinAndNumeric();

private:
    QObject *inputMethod() const;

    PrivateSystemBus bus;
    StandInService standIn;
    std::unique_ptr<QQuickView> view;
};

void TestScene::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({}, QStringLiteral(R"({"video":{"inches":21}})")));
    // The settings come in once the service has passed its test.
    QSignalSpy read(ToviKeyboardSettings::instance(), &ToviKeyboardSettings::readFinished);
    QVERIFY(!ToviKeyboardSettings::instance()->update());
    QVERIFY(read.wait(10000));
    QVERIFY(ToviKeyboardSettings::instance()->largeDisplay());

    registerToviKeyboardModule();
    view.reset(new QQuickView());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(800, 479);
    view->setSource(QUrl(QStringLiteral("qrc:/tovivirtualkeyboard.qml")));
    QCOMPARE(view->status(), QQuickView::Ready);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QVERIFY(QMetaObject::invokeMethod(view->rootObject()->findChild<QObject *>("toviIMHandler"),
                                      "setCustomInputMethod"));
}

void TestScene::cleanupTestCase()
{
    view.reset();
    standIn.stop();
    bus.stop();
}

QObject *TestScene::inputMethod() const
{
    // The Loader "ime" holds it; it has no objectName of its own.
    for (QObject *child : view->rootObject()->findChildren<QObject *>()) {
        if (child->inherits("QQuickLoader"))
            return child->property("item").value<QObject *>();
    }
    return nullptr;
}

void TestScene::layoutBindings_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<qreal>("x");
    QTest::addColumn<qreal>("width");

    QTest::newRow("landscape, large display") << QSize(800, 479) << 80.0 << 640.0;
    // The bindings compute in floating point; the panel rounds later.
    QTest::newRow("fractional") << QSize(999, 479) << 99.9 << 799.2;
    QTest::newRow("portrait ignores the display size") << QSize(480, 800) << 0.0 << 480.0;
}

void TestScene::layoutBindings()
{
    QFETCH(QSize, window);
    QFETCH(qreal, x);
    QFETCH(qreal, width);

    view->resize(window);
    QTRY_COMPARE(view->rootObject()->width(), qreal(window.width()));
    auto *panel = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("inputPanel"));
    QVERIFY(panel);
    QCOMPARE(panel->x(), x);
    QCOMPARE(panel->width(), width);
    QTRY_COMPARE(panel->y() + panel->height(), qreal(window.height()));
}

void TestScene::inputModesAreLatinAndNumeric_data()
{
    QTest::addColumn<QString>("locale");
    for (const char *locale : {"it_IT", "en_US", "de_DE", "ar_AR", "ja_JP", "zh_CN", ""})
        QTest::newRow(*locale ? locale : "empty") << QString::fromLatin1(locale);
}

void TestScene::inputModesAreLatinAndNumeric()
{
    QFETCH(QString, locale);
    QObject *method = inputMethod();
    QVERIFY(method);
    QVariant modes;
    QVERIFY(QMetaObject::invokeMethod(method, "inputModes", Q_RETURN_ARG(QVariant, modes),
                                      Q_ARG(QVariant, locale)));
    // QVirtualKeyboardInputEngine::InputMode: Latin is 0, Numeric 1.
    QCOMPARE(modes.toList(), QVariantList({0, 1}));
}

QTEST_MAIN(TestScene)
#include "tst_scene.moc"
