// The panel window on a platform that places windows where they ask, with
// a scene that lacks the keyboard's objects, as when the real one fails to
// load: the window must never be shown, since an empty one would take every
// touch on the screen. Its settings are asked of a private system bus, never
// of the machine's own; the service comes up only in the last test.

#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardpanel.h"
#include "tovikeyboardsettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

class TestPanelWithoutScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowCoversScreenButTopRow_data();
    void windowCoversScreenButTopRow();
    void missingObjectsAreReported();
    void largeDisplayKnownWhileActive();
    void keyboardSpan_data();
    void keyboardSpan();

private:
    // The warnings of every panel built on this scene.
    static void expectConstructionWarnings();

    PrivateSystemBus bus;
    StandInService standIn;
};

void TestPanelWithoutScene::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
}

void TestPanelWithoutScene::cleanupTestCase()
{
    standIn.stop();
    bus.stop();
}

void TestPanelWithoutScene::expectConstructionWarnings()
{
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no tovi handler.");
    QTest::ignoreMessage(QtWarningMsg,
                         "No keyboard in the scene: its window will never be shown. "
                         "Are the QML modules it imports installed?");
}

void TestPanelWithoutScene::windowCoversScreenButTopRow_data()
{
    QTest::addColumn<bool>("fieldActive");
    QTest::newRow("no field at start") << false;
    // Not kept up for a field either: there is no keyboard to show.
    QTest::newRow("field active at start") << true;
}

void TestPanelWithoutScene::windowCoversScreenButTopRow()
{
    QFETCH(bool, fieldActive);
    expectConstructionWarnings();
    ToviKeyboardPanel panel;
    panel.finishStart(fieldActive);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(panel.geometry(), QRect(0, 1, screen.width(), screen.height() - 1));
    QCOMPARE(panel.flags(), Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::WindowDoesNotAcceptFocus);
    QVERIFY(!panel.isVisible());
}

void TestPanelWithoutScene::missingObjectsAreReported()
{
    expectConstructionWarnings();
    ToviKeyboardPanel panel;
    panel.finishStart(false);

    // Never shown: no window, no mask, no input method.
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no panel.");
    panel.activate(true);
    QVERIFY(!panel.isVisible());
    QCOMPARE(panel.mask(), QRegion());
    QVERIFY(!QGuiApplication::inputMethod()->isVisible());

    QTest::ignoreMessage(QtWarningMsg, "hideKeyboard error: no panel.");
    panel.activate(false);
    QVERIFY(!panel.isVisible());

    // Nor by a later activation.
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no panel.");
    panel.activate(true);
    QVERIFY(!panel.isVisible());
}

// A large display's size arrives while a field is active: there is no
// keyboard to narrow and no strip to follow, and the window stays hidden.
void TestPanelWithoutScene::largeDisplayKnownWhileActive()
{
    expectConstructionWarnings();
    ToviKeyboardPanel panel;
    panel.finishStart(false);
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no panel.");
    panel.activate(true);

    QSignalSpy read(ToviKeyboardSettings::instance(), &ToviKeyboardSettings::readFinished);
    QVERIFY(standIn.start({}, QStringLiteral(R"({"video":{"inches":15}})")));
    QVERIFY(read.wait(10000));
    QVERIFY(ToviKeyboardSettings::instance()->largeDisplay());
    QVERIFY(!panel.isVisible());
    QCOMPARE(panel.mask(), QRegion());
}

void TestPanelWithoutScene::keyboardSpan_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");

    QTest::newRow("small display") << QSize(800, 479) << false << 0 << 800;
    QTest::newRow("large, landscape") << QSize(800, 479) << true << 80 << 640;
    QTest::newRow("large, fractions dropped") << QSize(999, 479) << true << 99 << 799;
    QTest::newRow("large, portrait") << QSize(480, 800) << true << 0 << 480;
    QTest::newRow("large, square counts as landscape") << QSize(500, 500) << true << 50 << 400;
    QTest::newRow("small, portrait") << QSize(480, 800) << false << 0 << 480;
}

// The one rule for where the keyboard lies, which the panel and tovi-keymap
// both use.
void TestPanelWithoutScene::keyboardSpan()
{
    QFETCH(QSize, window);
    QFETCH(bool, large);
    QFETCH(int, x);
    QFETCH(int, width);

    const ToviKeyboardPanel::Span span = ToviKeyboardPanel::keyboardSpan(window, large);
    QCOMPARE(span.x, x);
    QCOMPARE(span.width, width);
}

QTEST_MAIN(TestPanelWithoutScene)
#include "tst_panelwithoutscene.moc"
