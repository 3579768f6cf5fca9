// The panel window on a platform that places windows where they ask, with
// a scene that lacks the keyboard's objects. Its settings are asked of a
// private system bus where no service runs, never of the machine's own.

#include "privatesystembus.h"
#include "tovikeyboardpanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

class TestPanelWithoutScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowCoversScreenButTopRow();
    void missingObjectsAreReported();

private:
    PrivateSystemBus bus;
};

void TestPanelWithoutScene::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
}

void TestPanelWithoutScene::cleanupTestCase()
{
    bus.stop();
}

void TestPanelWithoutScene::windowCoversScreenButTopRow()
{
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no tovi handler.");
    ToviKeyboardPanel panel;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(panel.geometry(), QRect(0, 1, screen.width(), screen.height() - 1));
    QCOMPARE(panel.flags(), Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::WindowDoesNotAcceptFocus);
    QVERIFY(!panel.isVisible());
}

void TestPanelWithoutScene::missingObjectsAreReported()
{
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no tovi handler.");
    ToviKeyboardPanel panel;

    // Shown all the same, but without a mask and without the input method.
    QTest::ignoreMessage(QtWarningMsg, "showKeyboard error: no panel.");
    panel.activate(true);
    QVERIFY(panel.isVisible());
    QCOMPARE(panel.mask(), QRegion());
    QVERIFY(!QGuiApplication::inputMethod()->isVisible());

    // Without the keyboard there is nothing to hide.
    QTest::ignoreMessage(QtWarningMsg, "hideKeyboard error: no panel.");
    panel.activate(false);
    QVERIFY(panel.isVisible());
}

QTEST_MAIN(TestPanelWithoutScene)
#include "tst_panelwithoutscene.moc"
