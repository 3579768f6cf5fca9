// The keyboard scene on its own: the layout bindings, the custom input
// method, and what the scene makes of the focused field (layout, Shift),
// with the settings read from the stand-in service beforehand. (The key
// preview is looked at on the screen, in the end-to-end typing test.)

#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardfield.h"
#include "tovikeyboardmodule.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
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
    void layoutFollowsTheField_data();
    void layoutFollowsTheField();
    void shiftFollowsTheField_data();
    void shiftFollowsTheField();
    void singleShiftCoversOneCharacter();
    void automaticCapitalsFollowTheText();

private:
    QObject *inputMethod() const;
    // Evaluates a script expression in the scene, with its ids and imports.
    QVariant eval(const QString &expression) const;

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
    // As in the keyboard's window: the helper field is the focus object and
    // the input method is shown.
    view->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    QVERIFY(QMetaObject::invokeMethod(view->rootObject()->findChild<QObject *>("toviIMHandler"),
                                      "setCustomInputMethod"));
    QGuiApplication::inputMethod()->show();
    QCOMPARE(QGuiApplication::focusObject()->objectName(), QStringLiteral("textFieldHelper"));
}

void TestScene::cleanupTestCase()
{
    view.reset();
    standIn.stop();
    bus.stop();
}

QVariant TestScene::eval(const QString &expression) const
{
    QQmlExpression script(qmlContext(view->rootObject()), view->rootObject(), expression);
    const QVariant value = script.evaluate();
    if (script.hasError())
        qWarning() << expression << script.error();
    return value;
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

void TestScene::layoutFollowsTheField_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<QString>("layoutFile");

    QTest::newRow("digits") << 0u << 2u << "digits.qml";
    QTest::newRow("number") << 0u << 3u << "numbers.qml";
    QTest::newRow("phone") << 0u << 4u << "dialpad.qml";
    QTest::newRow("email") << 0u << 6u << "main.qml";
    QTest::newRow("password") << 0xc0u << 8u << "main.qml";
    QTest::newRow("none") << 0u << 0u << "main.qml";
}

void TestScene::layoutFollowsTheField()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(QString, layoutFile);

    ToviKeyboardField *field = ToviKeyboardField::instance();
    field->clear();
    field->setContentType(hint, purpose);
    QCOMPARE(eval(QStringLiteral("tfh.inputMethodHints")).toUInt(), uint(field->inputMethodHints()));
    QTRY_COMPARE(eval(QStringLiteral("InputContext.inputMethodHints")).toUInt(),
                 uint(field->inputMethodHints()));
    QTRY_VERIFY2(eval(QStringLiteral("inputPanel.keyboard.layout")).toString().endsWith(layoutFile),
                 qPrintable(eval(QStringLiteral("inputPanel.keyboard.layout")).toString()));
    // The pads bring an input method of their own that would type into the
    // helper; ours stays, so keys reach the compositor.
    QVERIFY(eval(QStringLiteral("InputContext.inputEngine.inputMethod === ime.item")).toBool());
}

void TestScene::shiftFollowsTheField_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<bool>("sentenceStart");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("capsLock");

    QTest::newRow("plain field: lower case") << 0u << 0u << true << false << false;
    QTest::newRow("uppercase: Caps Lock") << 0x10u << 0u << true << true << true;
    QTest::newRow("automatic capitals at a sentence start") << 0x4u << 0u << true << true << false;
    QTest::newRow("automatic capitals mid-sentence") << 0x4u << 0u << false << false << false;
    QTest::newRow("no capitals in a password") << 0xc4u << 8u << true << false << false;
    QTest::newRow("no capitals in an email address") << 0x4u << 6u << true << false << false;
}

void TestScene::shiftFollowsTheField()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(bool, sentenceStart);
    QFETCH(bool, shift);
    QFETCH(bool, capsLock);

    ToviKeyboardField *field = ToviKeyboardField::instance();
    field->clear();
    field->setAtSentenceStart(sentenceStart);
    field->setContentType(hint, purpose);
    QTRY_COMPARE(eval(QStringLiteral("InputContext.shiftActive")).toBool(), shift);
    QTRY_COMPARE(eval(QStringLiteral("InputContext.capsLockActive")).toBool(), capsLock);
    // Shift can be used in every field (it was drawn disabled once).
    QVERIFY(eval(QStringLiteral("InputContext.priv.shiftHandler.toggleShiftEnabled")).toBool());

    // A new field starts over, whatever the last one had.
    field->clear();
    QTRY_COMPARE(eval(QStringLiteral("InputContext.capsLockActive")).toBool(), false);
    QTRY_COMPARE(eval(QStringLiteral("InputContext.shiftActive")).toBool(), false);
}

void TestScene::singleShiftCoversOneCharacter()
{
    ToviKeyboardField::instance()->clear();
    QTRY_VERIFY(!eval(QStringLiteral("InputContext.uppercase")).toBool());
    QObject *method = inputMethod();
    QVERIFY(method);

    eval(QStringLiteral("InputContext.priv.shiftHandler.toggleShift()"));
    QVERIFY(eval(QStringLiteral("InputContext.uppercase")).toBool());
    QMetaObject::invokeMethod(method, "characterTyped");
    QVERIFY(!eval(QStringLiteral("InputContext.uppercase")).toBool());

    // Twice in a row: Caps Lock, which characters do not use up.
    eval(QStringLiteral("InputContext.priv.shiftHandler.toggleShift()"));
    eval(QStringLiteral("InputContext.priv.shiftHandler.toggleShift()"));
    QVERIFY(eval(QStringLiteral("InputContext.capsLockActive")).toBool());
    QMetaObject::invokeMethod(method, "characterTyped");
    QMetaObject::invokeMethod(method, "characterTyped");
    QVERIFY(eval(QStringLiteral("InputContext.uppercase")).toBool());
    // (How a later tap ends Caps Lock is the virtual keyboard's own
    // business; the end-to-end test taps it.)
    ToviKeyboardField::instance()->clear();
    QTRY_VERIFY(!eval(QStringLiteral("InputContext.uppercase")).toBool());
}

void TestScene::automaticCapitalsFollowTheText()
{
    ToviKeyboardField *field = ToviKeyboardField::instance();
    field->clear();
    field->setContentType(0x4, 0);
    QTRY_VERIFY(eval(QStringLiteral("InputContext.shiftActive")).toBool()
                && !eval(QStringLiteral("InputContext.capsLockActive")).toBool());

    // The first letter went in: lower case follows.
    field->setAtSentenceStart(false);
    QMetaObject::invokeMethod(inputMethod(), "characterTyped");
    QVERIFY(!eval(QStringLiteral("InputContext.shiftActive")).toBool());
    // ". " went in: a capital again.
    field->setAtSentenceStart(true);
    QVERIFY(eval(QStringLiteral("InputContext.shiftActive")).toBool());

    // The operator turns it off for one letter.
    eval(QStringLiteral("InputContext.priv.shiftHandler.clearToggleShiftTimer()"));
    eval(QStringLiteral("InputContext.priv.shiftHandler.toggleShift()"));
    QVERIFY(!eval(QStringLiteral("InputContext.shiftActive")).toBool());
    field->setAtSentenceStart(false);
    QMetaObject::invokeMethod(inputMethod(), "characterTyped");
    QVERIFY(!eval(QStringLiteral("InputContext.shiftActive")).toBool());
}

QTEST_MAIN(TestScene)
#include "tst_scene.moc"
