#include "testcompositor.h"

#include <QGuiApplication>
#include <QImage>
#include <QLocalSocket>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QtTest>

#include <chrono>

namespace {

double monotonicMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The next line from a control connection of our own, split into its text
// and the time stamp that `timing` adds; at is -1 for a line without one.
bool readStampedLine(QLocalSocket *socket, QByteArray *text, double *at)
{
    if (!QTest::qWaitFor([socket] { return socket->canReadLine() || socket->waitForReadyRead(50); }, 5000))
        return false;
    *text = socket->readLine().trimmed();
    *at = -1;
    const int stamp = text->lastIndexOf(" @");
    if (stamp >= 0) {
        bool ok = false;
        const double value = text->mid(stamp + 2).toDouble(&ok);
        if (ok) {
            *at = value;
            text->truncate(stamp);
        }
    }
    return true;
}

// A frameless window whose touch area counts real touches only, above a
// mouse area that counts clicks.
const char *const windowQml = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
Window {
    property int touches: 0
    property int clicks: 0
    property int releases: 0
    property point lastTouch
    flags: Qt.FramelessWindowHint
    width: 400
    height: 300
    color: "#2080c0"
    visible: true
    MouseArea {
        anchors.fill: parent
        onClicked: clicks++
    }
    MultiPointTouchArea {
        anchors.fill: parent
        mouseEnabled: false
        onPressed: { touches++; lastTouch = Qt.point(touchPoints[0].x, touchPoints[0].y) }
        onReleased: releases++
    }
}
)";

} // namespace

// Runs inside tovi-test-compositor (as its child): a real Qt Quick window on
// the compositor, driven and inspected through the control channel.
class TestCompositorWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowMapsAndRenders();
    void pressReachesWindow_data();
    void pressReachesWindow();
    void heldTouchLastsUntilTouchUp();
    void maskIsReportedAsInputRegion_data();
    void maskIsReportedAsInputRegion();
    void unmapIsReported();
    void outputModeReachesClients_data();
    void outputModeReachesClients();
    void timingStampsOneClientsLines();

private:
    TestCompositor m_compositor;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    QString m_id;
};

void TestCompositorWindows::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY(m_compositor.attach());
}

void TestCompositorWindows::init()
{
    m_compositor.clearEvents();
    m_engine = new QQmlApplicationEngine;
    m_engine->loadData(windowQml);
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
    QVERIFY(m_window);
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("map"), &args));
    m_id = args.value(0);
    // The previous test's window may have reported its unmap meanwhile.
    m_compositor.clearEvents();
}

void TestCompositorWindows::cleanup()
{
    delete m_engine;
    m_engine = nullptr;
    m_window = nullptr;
}

void TestCompositorWindows::windowMapsAndRenders()
{
    const QStringList windows = m_compositor.windows();
    QCOMPARE(windows.size(), 1);
    const QStringList args = TestCompositor::splitArgs(windows.first());
    // id, app_id, title, x, y, width, height, input region, input-method client
    QCOMPARE(args.mid(3), (QStringList{"0", "0", "400", "300", "0,0,400,300", "0"}));

    // Wait for a frame with the window's content, then look at it.
    QTRY_VERIFY(m_window->isExposed());
    QVERIFY(m_compositor.command(QStringLiteral("sync")));
    const QImage image = m_compositor.screenshot();
    QCOMPARE(image.size(), QSize(800, 480));
    QCOMPARE(image.pixelColor(200, 150), QColor(0x20, 0x80, 0xc0));
    QVERIFY(image.pixelColor(600, 400) != QColor(0x20, 0x80, 0xc0));
}

void TestCompositorWindows::pressReachesWindow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("touches");
    QTest::addColumn<int>("clicks");

    QTest::newRow("tap is a touch") << "tap 120 80" << 1 << 0;
    QTest::newRow("long tap is one touch") << "tap 120 80 400" << 1 << 0;
    QTest::newRow("click is a mouse click") << "click 120 80" << 0 << 1;
}

void TestCompositorWindows::pressReachesWindow()
{
    QFETCH(QString, command);
    QFETCH(int, touches);
    QFETCH(int, clicks);

    QTRY_VERIFY(m_window->isExposed());
    QVERIFY(m_compositor.command(command));
    QTRY_COMPARE(m_window->property("touches").toInt() + m_window->property("clicks").toInt(), 1);
    QCOMPARE(m_window->property("touches").toInt(), touches);
    QCOMPARE(m_window->property("clicks").toInt(), clicks);
    if (touches)
        QCOMPARE(m_window->property("lastTouch").toPointF(), QPointF(120, 80));
}

void TestCompositorWindows::heldTouchLastsUntilTouchUp()
{
    QTRY_VERIFY(m_window->isExposed());
    QVERIFY(m_compositor.command(QStringLiteral("touch_down 120 80")));
    QTRY_COMPARE(m_window->property("touches").toInt(), 1);
    QCOMPARE(m_window->property("lastTouch").toPointF(), QPointF(120, 80));
    QVERIFY(!QTest::qWaitFor([this] { return m_window->property("releases").toInt() > 0; }, 200));

    // While it is down, no other press can start.
    QString error;
    QVERIFY(!m_compositor.command(QStringLiteral("tap 120 80"), &error));
    QCOMPARE(error, QStringLiteral("busy"));

    QVERIFY(m_compositor.command(QStringLiteral("touch_up")));
    QTRY_COMPARE(m_window->property("releases").toInt(), 1);
    QCOMPARE(m_window->property("touches").toInt(), 1);
    QVERIFY(!m_compositor.command(QStringLiteral("touch_up"), &error));
    QCOMPARE(error, QStringLiteral("no touch held"));
}

void TestCompositorWindows::maskIsReportedAsInputRegion_data()
{
    QTest::addColumn<QRegion>("mask");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QPoint>("outside");

    QTest::newRow("bottom strip") << QRegion(0, 200, 400, 100) << "0,200,400,100"
                                  << QPoint(10, 250) << QPoint(10, 10);
    QTest::newRow("two rectangles") << (QRegion(0, 0, 100, 50) + QRegion(300, 250, 100, 50))
                                    << "0,0,100,50;300,250,100,50" << QPoint(350, 280) << QPoint(200, 150);
}

void TestCompositorWindows::maskIsReportedAsInputRegion()
{
    QFETCH(QRegion, mask);
    QFETCH(QString, region);
    QFETCH(QPoint, inside);
    QFETCH(QPoint, outside);

    m_window->setMask(mask);
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("input_region"), &args));
    QCOMPARE(args, (QStringList{m_id, region}));
    QCOMPARE(TestCompositor::splitArgs(m_compositor.windows().value(0)).value(7), region);

    // Outside the mask the touch falls through to the empty backdrop.
    QString error;
    QVERIFY(!m_compositor.command(QStringLiteral("tap %1 %2").arg(outside.x()).arg(outside.y()), &error));
    QCOMPARE(error, QStringLiteral("no window there"));
    QVERIFY(m_compositor.command(QStringLiteral("tap %1 %2").arg(inside.x()).arg(inside.y())));
    QTRY_COMPARE(m_window->property("touches").toInt(), 1);

    m_window->setMask(QRegion());
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("input_region"), &args));
    QCOMPARE(args, (QStringList{m_id, "0,0,400,300"}));
}

void TestCompositorWindows::outputModeReachesClients_data()
{
    QTest::addColumn<QString>("mode");
    // Empty: refused, and the output stays as it is.
    QTest::addColumn<QSize>("size");

    QTest::newRow("turned to portrait") << QStringLiteral("480x800") << QSize(480, 800);
    QTest::newRow("another size") << QStringLiteral("1024x600") << QSize(1024, 600);
    QTest::newRow("no size") << QString() << QSize();
    QTest::newRow("a zero side") << QStringLiteral("0x800") << QSize();
    QTest::newRow("not a size") << QStringLiteral("portrait") << QSize();
    QTest::newRow("trailing text") << QStringLiteral("480x800px") << QSize();
}

// A new mode for the output, as when a panel is turned: a Qt client's
// screen takes it; a mode that is no size is refused.
void TestCompositorWindows::outputModeReachesClients()
{
    QFETCH(QString, mode);
    QFETCH(QSize, size);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize before = screen->geometry().size();

    QString error;
    const bool taken = m_compositor.command(QStringLiteral("output_mode ") + mode, &error);
    QCOMPARE(taken, size.isValid());
    if (!taken) {
        QVERIFY2(error.startsWith(QStringLiteral("usage:")), qPrintable(error));
        QVERIFY(m_compositor.command(QStringLiteral("sync")));
        QCOMPARE(screen->geometry().size(), before);
        return;
    }
    QTRY_COMPARE(screen->geometry().size(), size);
    // Windows keep their size and still take touches.
    QCOMPARE(m_window->size(), QSize(400, 300));
    QVERIFY(m_compositor.command(QStringLiteral("tap 120 80")));
    QTRY_COMPARE(m_window->property("touches").toInt(), 1);

    QVERIFY(m_compositor.command(QStringLiteral("output_mode 800x480")));
    QTRY_COMPARE(screen->geometry().size(), QSize(800, 480));
}

void TestCompositorWindows::unmapIsReported()
{
    m_window->hide();
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("unmap"), &args));
    QCOMPARE(args, QStringList{m_id});
    QVERIFY(m_compositor.windows().isEmpty());
}

void TestCompositorWindows::timingStampsOneClientsLines()
{
    QTRY_VERIFY(m_window->isExposed());
    QLocalSocket timed;
    timed.connectToServer(m_compositor.controlPath());
    QVERIFY(timed.waitForConnected(5000));

    // The stamps are on the test's own monotonic clock.
    const double before = monotonicMs();
    timed.write("timing\n");
    QByteArray text;
    double at = 0;
    QVERIFY(readStampedLine(&timed, &text, &at));
    QCOMPARE(text, QByteArray("ok"));
    QVERIFY2(at >= before && at <= monotonicMs(), qPrintable(QString::number(at - before)));

    // A change on the screen comes as a frame, then a sync after it.
    m_window->setColor(QColor(0x20, 0xc0, 0x80));
    double frameAt = -1;
    while (frameAt < 0) {
        QVERIFY(readStampedLine(&timed, &text, &at));
        QVERIFY2(at >= before, text.constData());
        if (text == "frame")
            frameAt = at;
    }
    timed.write("sync\n");
    QVERIFY(readStampedLine(&timed, &text, &at));
    while (text == "frame")
        QVERIFY(readStampedLine(&timed, &text, &at));
    QCOMPARE(text, QByteArray("ok"));
    QVERIFY(at > frameAt);

    // The answer to a command: the tap's comes when the touch has ended.
    const double tapped = monotonicMs();
    timed.write("tap 120 80 100\n");
    do {
        QVERIFY(readStampedLine(&timed, &text, &at));
    } while (text == "frame");
    QCOMPARE(text, QByteArray("ok"));
    QVERIFY(at >= tapped + 100);
    QTRY_COMPARE(m_window->property("releases").toInt(), 1);
    const double releasedAt = at;

    // Events: stamped for this client, as they were for the other one.
    m_compositor.clearEvents();
    m_window->hide();
    do {
        QVERIFY(readStampedLine(&timed, &text, &at));
    } while (text == "frame");
    QCOMPARE(text, "unmap " + m_id.toLatin1());
    QVERIFY(at > releasedAt);
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("unmap"), &args));
    QCOMPARE(args, QStringList{m_id});
    QVERIFY(m_compositor.command(QStringLiteral("sync")));
    QVERIFY(m_compositor.takeEvents(QStringLiteral("frame")).isEmpty());
}

QTEST_MAIN(TestCompositorWindows)
#include "tst_compositorwindows.moc"
