// The keyboard scene on its own: the custom input method in every language,
// and what the scene makes of the focused field (layout, Shift), with the
// settings read from the stand-in service beforehand. (The key preview is
// looked at on the screen, in the end-to-end typing test; the narrowing on
// a large display is the panel's.)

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

void TestScene::inputModesAreLatinAndNumeric_data()
{
    QTest::addColumn<QString>("locale");
    // The virtual keyboard's layout folder for it.
    QTest::addColumn<QString>("layout");
    // Whether the layout brings an input method of its own.
    QTest::addColumn<bool>("ownMethod");

    QTest::newRow("Italian") << QStringLiteral("it_IT") << QStringLiteral("it_IT") << false;
    QTest::newRow("German") << QStringLiteral("de_DE") << QStringLiteral("de_DE") << false;
    QTest::newRow("Korean, with Hangul composition") << QStringLiteral("ko_KR") << QStringLiteral("ko_KR") << true;
    QTest::newRow("Thai, with its own input method") << QStringLiteral("th_TH") << QStringLiteral("th_TH") << true;
    QTest::newRow("Arabic, right to left") << QStringLiteral("ar_AR") << QStringLiteral("ar_AR") << false;
}

// Whatever language the service offers, keys keep going to the compositor
// as plain text: our input method stays installed, also where the layout
// brings one of its own, and the virtual keyboard types in the Latin (or
// the numeric) mode, the only ones it offers.
void TestScene::inputModesAreLatinAndNumeric()
{
    QFETCH(QString, locale);
    QFETCH(QString, layout);
    QFETCH(bool, ownMethod);
    QObject *vkSettings = view->engine()->singletonInstance<QObject *>(
        qmlTypeId("QtQuick.VirtualKeyboard.Settings", 2, 0, "VirtualKeyboardSettings"));
    QVERIFY(vkSettings);
    vkSettings->setProperty("activeLocales", QStringList{QStringLiteral("en_US"), locale});
    vkSettings->setProperty("locale", locale);

    // The layout is loaded, and its own input method made (and put in).
    const QString loaded = QStringLiteral("/layouts/%1/").arg(layout);
    QTRY_VERIFY2(eval(QStringLiteral("inputPanel.keyboard.layout")).toString().contains(loaded),
                 qPrintable(eval(QStringLiteral("inputPanel.keyboard.layout")).toString()));
    if (ownMethod)
        QTRY_VERIFY(eval(QStringLiteral("inputPanel.keyboard.customInputMethod !== null")).toBool());

    QVERIFY(eval(QStringLiteral("InputContext.inputEngine.inputMethod === ime.item")).toBool());
    // QVirtualKeyboardInputEngine::InputMode: Latin is 0, Numeric 1.
    QCOMPARE(eval(QStringLiteral("JSON.stringify(InputContext.inputEngine.inputModes)")).toString(),
             QStringLiteral("[0,1]"));
    const int mode = eval(QStringLiteral("InputContext.inputEngine.inputMode")).toInt();
    QVERIFY2(mode == 0 || mode == 1, qPrintable(QString::number(mode)));

    vkSettings->setProperty("activeLocales", QStringList{QStringLiteral("en_US")});
    vkSettings->setProperty("locale", QStringLiteral("en_US"));
    QTRY_COMPARE(eval(QStringLiteral("InputContext.locale")).toString(), QStringLiteral("en_US"));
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
