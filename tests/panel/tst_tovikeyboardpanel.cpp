// The keyboard window with the real scene and the real virtual keyboard,
// under the test compositor, with the stand-in service on a private bus.
// The same test runs for a large display and for a small one
// (TOVI_TEST_DISPLAY_INCHES), since a display size, once read, is kept.

#include "kuvaparameters.h"
#include "kuvatimings.h"
#include "messagelog.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "tovikeyboardmodule.h"
#include "testcompositor.h"
#include "tovikeyboardfield.h"
#include "tovikeyboardpanel.h"
#include "tovikeyboardsettings.h"
#include "tovikeyboardwayland.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

using namespace KuvaParameters;

namespace {

// The panel's retry while the service is away, shortened.
const int retryMs = 300;

int displayInches()
{
    return qEnvironmentVariableIntValue("TOVI_TEST_DISPLAY_INCHES");
}

bool largeDisplay()
{
    return displayInches() > 14;
}

} // namespace

class TestToviKeyboardPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // In this order: the service is absent until retriesUntilServiceAppears.
    void windowSettings();
    void nothingDrawnAtStartUp();
    void helperFieldIsServed();
    void localeChangesAreNotWrittenBeforeAnUpdate();
    void retriesUntilServiceAppears();
    void layoutAfterUpdate_data();
    void layoutAfterUpdate();
    void maskCoversKeyboardStrip();
    void focusLostMidEditIsTakenBack();
    void sameGeometrySetsNoSecondMask();
    void equalSettingsAreNotReassigned();
    void localeChangesAreWrittenBack();
    void hidingTheInputMethodDeactivates();
    void deactivationHidesTheWindow();
    void restoreHandleAloneTakesTouches();
    void followsATurnedScreen_data();
    void followsATurnedScreen();
    void handleFollowsATurnedScreen();
    void followsTheDisplaySize();

private:
    QObject *inputPanel() const;
    QObject *imHandler() const;
    QObject *virtualKeyboardSettings() const;
    int count(const QString &message) const;
    // What the scene does before a show, and the answer it brings.
    void refreshScene();

    TestCompositor compositor;
    PrivateSystemBus bus;
    StandInService standIn;
    std::unique_ptr<MessageLog> log;
    std::unique_ptr<ToviKeyboardPanel> panel;
};

void TestToviKeyboardPanel::initTestCase()
{
    QVERIFY2(displayInches() > 0, "set TOVI_TEST_DISPLAY_INCHES");
    KUVATimings timings;
    timings.settingsRetryMs = retryMs;
    KUVATimings::set(timings);
    // Qt Quick's frame log tells whether a frame was drawn before any show.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    log.reset(new MessageLog({QStringLiteral("tovi.keyboard.panel"),
                              QStringLiteral("tovi.keyboard.settings"),
                              QStringLiteral("qt.scenegraph.time.renderloop")}));
    QVERIFY(compositor.attach());
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));

    registerToviKeyboardModule();
    panel.reset(new ToviKeyboardPanel());
    // No field is active when the test starts.
    panel->finishStart(false);
    QVERIFY(inputPanel());
    QVERIFY(imHandler());
    QVERIFY(virtualKeyboardSettings());

    // The link as start-up wires it, so the compositor can show the panel.
    connect(ToviKeyboardWayland::instance(), &ToviKeyboardWayland::activationChanged,
            panel.get(), &ToviKeyboardPanel::activate);
    connect(ToviKeyboardWayland::instance(), &ToviKeyboardWayland::hiddenHereChanged,
            panel.get(), &ToviKeyboardPanel::showRestoreHandle);
    ToviKeyboardWayland::instance()->followHideKey();
}

void TestToviKeyboardPanel::cleanupTestCase()
{
    panel.reset();
    standIn.stop();
    bus.stop();
}

QObject *TestToviKeyboardPanel::inputPanel() const
{
    return panel->findChild<QObject *>(QStringLiteral("inputPanel"));
}

QObject *TestToviKeyboardPanel::imHandler() const
{
    return panel->findChild<QObject *>(QStringLiteral("toviIMHandler"));
}

QObject *TestToviKeyboardPanel::virtualKeyboardSettings() const
{
    const int id = qmlTypeId("QtQuick.VirtualKeyboard.Settings", 2, 0, "VirtualKeyboardSettings");
    return panel->engine()->singletonInstance<QObject *>(id);
}

int TestToviKeyboardPanel::count(const QString &message) const
{
    return log->messages().count(message);
}

void TestToviKeyboardPanel::refreshScene()
{
    ToviKeyboardSettings *settings = ToviKeyboardSettings::instance();
    QSignalSpy finished(settings, &ToviKeyboardSettings::readFinished);
    QVERIFY(QMetaObject::invokeMethod(imHandler(), "updateInputPanel"));
    // The read asked for here follows any that was already out.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !settings->isReading(), 5000);
    QCOMPARE(finished.last().first().toBool(), true);
}

void TestToviKeyboardPanel::windowSettings()
{
    QCOMPARE(panel->flags(), Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                 | Qt::WindowDoesNotAcceptFocus);
    QCOMPARE(panel->windowState(), Qt::WindowNoState);
    QCOMPARE(panel->requestedFormat().alphaBufferSize(), 8);
    QCOMPARE(panel->color(), QColor(Qt::transparent));
    QCOMPARE(panel->resizeMode(), QQuickView::SizeRootObjectToView);
    // The compositor places the window itself; the position the panel asks
    // for is checked on a platform that honours it (tst_panelwithoutscene).
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 480));
    QCOMPARE(panel->geometry().size(), QSize(800, 479));
    QVERIFY(!panel->isVisible());
    QCOMPARE(inputPanel()->property("active").toBool(), true);

    // The virtual keyboard drives our input method and got the built-in
    // settings, since the service is not there yet.
    QObject *vkSettings = virtualKeyboardSettings();
    QCOMPARE(vkSettings->property("locale").toString(), QStringLiteral("en_US"));
    QCOMPARE(vkSettings->property("activeLocales").toStringList(), QStringList{"en_US"});
    QVERIFY(count(QStringLiteral("debug Rescheduling update")) >= 1);
}

void TestToviKeyboardPanel::nothingDrawnAtStartUp()
{
    // The window hidden at start-up is not drawn: Qt 5.15 grabs a hidden
    // software-drawn window by reading past its render context, and may
    // crash doing it.
    QVERIFY(log->messages().filter(QStringLiteral("Frame rendered")).isEmpty());
    // Nothing has been on the screen yet.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QCOMPARE(compositor.takeEvents(QStringLiteral("map")).size(), 0);
    QVERIFY(!panel->isVisible());
}

void TestToviKeyboardPanel::helperFieldIsServed()
{
    // The compositor never activates the keyboard's window; the panel marks
    // it active within Qt, so the input context serves the hidden helper and
    // the virtual keyboard sees the field's kind through its hints.
    QVERIFY(QGuiApplication::focusObject());
    QCOMPARE(QGuiApplication::focusObject()->objectName(), QStringLiteral("textFieldHelper"));
    QCOMPARE(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImHints, QVariant()).toInt(),
             int(Qt::ImhNoAutoUppercase));

    ToviKeyboardField::instance()->setContentType(0, 3);
    QCOMPARE(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImHints, QVariant()).toInt(),
             int(Qt::ImhNoAutoUppercase | Qt::ImhFormattedNumbersOnly));
    ToviKeyboardField::instance()->clear();
    QCOMPARE(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImHints, QVariant()).toInt(),
             int(Qt::ImhNoAutoUppercase));
}

void TestToviKeyboardPanel::localeChangesAreNotWrittenBeforeAnUpdate()
{
    // A show while the service is away leaves the scene unconfigured, so a
    // language change is nobody's choice to store.
    panel->activate(true);
    QVERIFY(panel->isVisible());
    QObject *vkSettings = virtualKeyboardSettings();
    vkSettings->setProperty("activeLocales", QStringList{"en_US", "de_DE"});
    vkSettings->setProperty("locale", QStringLiteral("de_DE"));
    QTRY_COMPARE(inputPanel()->property("locale").toString(), QStringLiteral("de_DE"));
    QVERIFY(!log->messages().join('\n').contains(QLatin1String("Writing new default locale")));
    panel->activate(false);
    QVERIFY(!panel->isVisible());
}

void TestToviKeyboardPanel::retriesUntilServiceAppears()
{
    // Each attempt is armed only once the previous one has failed, one
    // retry interval ahead; Qt lets a timer fire up to 5 % early.
    const QString rescheduled = QStringLiteral("debug Rescheduling update");
    const int before = count(rescheduled);
    QTRY_VERIFY_WITH_TIMEOUT(count(rescheduled) >= before + 2, retryMs * 10);
    QList<qint64> attempts;
    const QStringList messages = log->messages();
    const QList<qint64> times = log->times();
    for (int i = 0; i < messages.size(); ++i) {
        if (messages.at(i) == rescheduled)
            attempts << times.at(i);
    }
    const qint64 apart = attempts.last() - attempts.at(attempts.size() - 2);
    QVERIFY2(apart >= retryMs * 95 / 100, qPrintable(QString::number(apart)));

    // A field is being edited when the service's answer comes.
    panel->activate(true);
    QVERIFY(standIn.start(layouts(QStringLiteral("it_IT"), QStringLiteral("it_IT,en_US,de_DE")),
                          systemInfo(displayInches())));
    const QString resized = QStringLiteral("debug Resizing to  800 x 479");
    if (largeDisplay()) {
        QTRY_VERIFY_WITH_TIMEOUT(count(resized) == 1, 5000);
        QCOMPARE(inputPanel()->property("x").toInt(), 80);
        QCOMPARE(inputPanel()->property("width").toInt(), 640);
    } else {
        QStringList infoCalls;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(infoCalls += standIn.takeCalls(QStringLiteral("infoJSON"))).isEmpty(), 5000);
        QCOMPARE(infoCalls.size(), 1);
        QCOMPARE(inputPanel()->property("x").toInt(), 0);
        QCOMPARE(inputPanel()->property("width").toInt(), 800);
    }

    // The touches are taken where the keyboard is now, not where it was.
    const int y = inputPanel()->property("y").toInt();
    const int h = inputPanel()->property("height").toInt();
    QCOMPARE(y + h, 479);
    QCOMPARE(panel->mask(), QRegion(0, y, 800, h));
    panel->activate(false);

    // The first success was the last attempt.
    const int settled = count(rescheduled);
    QTest::qWait(retryMs * 3);
    QCOMPARE(count(rescheduled), settled);
    QCOMPARE(count(resized), largeDisplay() ? 1 : 0);
}

void TestToviKeyboardPanel::layoutAfterUpdate_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");

    if (largeDisplay()) {
        QTest::newRow("landscape") << QSize(800, 479) << 80 << 640;
        QTest::newRow("fractions dropped") << QSize(999, 479) << 99 << 799;
        QTest::newRow("portrait") << QSize(480, 800) << 0 << 480;
        QTest::newRow("square counts as landscape") << QSize(500, 500) << 50 << 400;
    } else {
        // Nothing is written: the keyboard keeps what the scene computed.
        QTest::newRow("landscape, not large") << QSize(800, 479) << 0 << 800;
    }
}

void TestToviKeyboardPanel::layoutAfterUpdate()
{
    QFETCH(QSize, window);
    QFETCH(int, x);
    QFETCH(int, width);

    panel->resize(window);
    QCOMPARE(panel->geometry().size(), window);
    log->clear();
    QVERIFY(QMetaObject::invokeMethod(panel.get(), "_update"));

    QCOMPARE(inputPanel()->property("x").toInt(), x);
    QCOMPARE(inputPanel()->property("width").toInt(), width);
    const QString resized = QStringLiteral("debug Resizing to  %1 x %2")
                                .arg(window.width())
                                .arg(window.height());
    QCOMPARE(count(resized), largeDisplay() ? 1 : 0);
    QCOMPARE(count(QStringLiteral("debug Rescheduling update")), 0);

    panel->resize(800, 479);
    QVERIFY(QMetaObject::invokeMethod(panel.get(), "_update"));
}

void TestToviKeyboardPanel::maskCoversKeyboardStrip()
{
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(compositor.waitForEvent(QStringLiteral("map")));

    const int y = inputPanel()->property("y").toInt();
    const int h = inputPanel()->property("height").toInt();
    QVERIFY(h > 0);
    QCOMPARE(y + h, 479);
    // The full width takes input, also beside a narrowed keyboard.
    QCOMPARE(panel->mask(), QRegion(0, y, 800, h));
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());

    // The compositor got the same region as the window's input region.
    const QString expected = QStringLiteral("0,%1,800,%2").arg(y).arg(h);
    QTRY_VERIFY(compositor.windows().join('\n').contains(expected));
}

// Qt's Wayland plugin resets the focus window when the keyboard focus
// changes (here as it does it, to the window the compositor activated last:
// none). The keyboard is being used: it must go on serving its helper field,
// or Shift goes dead.
void TestToviKeyboardPanel::focusLostMidEditIsTakenBack()
{
    QVERIFY(panel->isVisible());
    const int id = qmlTypeId("QtQuick.VirtualKeyboard", 2, 3, "InputContext");
    QObject *inputContext = panel->engine()->singletonInstance<QObject *>(id);
    QVERIFY(inputContext);
    QObject *shiftHandler = inputContext->property("priv").value<QObject *>()->property("shiftHandler").value<QObject *>();
    QVERIFY(shiftHandler);
    QTRY_VERIFY(shiftHandler->property("toggleShiftEnabled").toBool());

    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
    QTRY_COMPARE(QGuiApplication::focusWindow(), static_cast<QWindow *>(panel.get()));
    QCOMPARE(QGuiApplication::focusObject()->objectName(), QStringLiteral("textFieldHelper"));
    QVERIFY(shiftHandler->property("toggleShiftEnabled").toBool());
    // Shift works: a tap of it turns it on.
    QVERIFY(!inputContext->property("shiftActive").toBool());
    QVERIFY(QMetaObject::invokeMethod(shiftHandler, "toggleShift"));
    QTRY_VERIFY(inputContext->property("shiftActive").toBool());
    shiftHandler->setProperty("capsLockActive", false);
    shiftHandler->setProperty("shiftActive", false);
}

void TestToviKeyboardPanel::sameGeometrySetsNoSecondMask()
{
    // The previous test left the keyboard shown with its mask.
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    compositor.clearEvents();

    QVERIFY(compositor.command(QStringLiteral("activate")));
    QTRY_VERIFY(panel->isVisible());
    QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QCOMPARE(compositor.takeEvents(QStringLiteral("input_region")), QList<QStringList>());
}

void TestToviKeyboardPanel::equalSettingsAreNotReassigned()
{
    QObject *vkSettings = virtualKeyboardSettings();
    refreshScene();
    QCOMPARE(vkSettings->property("activeLocales").toStringList(),
             QStringList({"it_IT", "en_US", "de_DE"}));
    QCOMPARE(vkSettings->property("locale").toString(), QStringLiteral("it_IT"));

    QSignalSpy locales(vkSettings, SIGNAL(activeLocalesChanged()));
    QSignalSpy locale(vkSettings, SIGNAL(localeChanged()));
    refreshScene();
    QCOMPARE(locales.count(), 0);
    QCOMPARE(locale.count(), 0);

    // A changed list is replaced, when the answer comes; the locale stays
    // as it is.
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey + " it_IT,fr_FR"));
    refreshScene();
    QCOMPARE(vkSettings->property("activeLocales").toStringList(), QStringList({"it_IT", "fr_FR"}));
    QCOMPARE(locale.count(), 0);
    QVERIFY(standIn.command(QStringLiteral("set ") + activeLayoutsKey + " it_IT,en_US,de_DE"));
    refreshScene();
}

void TestToviKeyboardPanel::localeChangesAreWrittenBack()
{
    standIn.takeCalls();
    virtualKeyboardSettings()->setProperty("locale", QStringLiteral("de_DE"));
    QTRY_COMPARE(inputPanel()->property("locale").toString(), QStringLiteral("de_DE"));
    QStringList writes;
    QTRY_VERIFY(!(writes += standIn.takeCalls(QStringLiteral("setSystemParameter"))).isEmpty());
    QCOMPARE(writes, QStringList{layoutKey + QStringLiteral(" de_DE")});

    // The service now says de_DE: the next show finds nothing to change.
    refreshScene();
    QCOMPARE(standIn.takeCalls(QStringLiteral("setSystemParameter")), QStringList());
}

void TestToviKeyboardPanel::hidingTheInputMethodDeactivates()
{
    // The keyboard's own hide: the input method turns invisible and the
    // compositor is told; a show makes it visible and tells nothing.
    QVERIFY(QGuiApplication::inputMethod()->isVisible());
    compositor.clearEvents();
    QGuiApplication::inputMethod()->hide();
    QVERIFY(compositor.waitForEvent(QStringLiteral("deactivate")));

    QGuiApplication::inputMethod()->show();
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(!compositor.waitForEvent(QStringLiteral("deactivate"), nullptr, 200));
}

void TestToviKeyboardPanel::deactivationHidesTheWindow()
{
    QVERIFY(panel->isVisible());
    const QRegion mask = panel->mask();
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    QCOMPARE(panel->mask(), mask);
    // Hidden, the keyboard still serves its helper field for the next one.
    QCOMPARE(QGuiApplication::focusObject()->objectName(), QStringLiteral("textFieldHelper"));
}

void TestToviKeyboardPanel::restoreHandleAloneTakesTouches()
{
    // Where the compositor cannot hear of the keyboard's own hide, the
    // keyboard leaves a handle; the test compositor puts the window at the
    // output's top left corner, so window and output coordinates agree.
    ToviKeyboardWayland *link = ToviKeyboardWayland::instance();
    link->setInputPanelMode(true);
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    const QRegion strip = panel->mask();
    auto *handle = panel->findChild<QQuickItem *>(QStringLiteral("restoreHandle"));
    QVERIFY(handle);
    QVERIFY(!handle->isVisible());
    compositor.clearEvents();

    // The hide key's way of hiding.
    QGuiApplication::inputMethod()->hide();
    QTRY_VERIFY(handle->isVisible());
    QVERIFY(!qobject_cast<QQuickItem *>(inputPanel())->isVisible());
    const QRect handleRect = handle->mapRectToScene(QRectF(0, 0, handle->width(), handle->height())).toRect();
    QCOMPARE(panel->mask(), QRegion(handleRect));
    const auto asSent = [](const QRect &r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // Straight from the strip to the handle: at no moment did the whole
    // transparent window take touches.
    QStringList region;
    QVERIFY(compositor.waitForEvent(QStringLiteral("input_region"), &region));
    QCOMPARE(region.last(), asSent(handleRect));
    // The window stayed mapped throughout, and the compositor was told
    // nothing: its field is still active.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QCOMPARE(compositor.takeEvents(QStringLiteral("unmap")).size(), 0);
    QCOMPARE(compositor.takeEvents(QStringLiteral("deactivate")).size(), 0);

    // Where the keys were, touches go to whatever lies below (here, nothing).
    const QRectF keys = strip.boundingRect();
    QString error;
    QVERIFY(!compositor.command(QStringLiteral("tap %1 %2").arg(keys.left() + 20).arg(keys.center().y()),
                                &error));
    QCOMPARE(error, QStringLiteral("no window there"));
    QVERIFY(handle->isVisible());

    // A tap on the handle brings the keyboard back, with its strip.
    const QPoint centre = handleRect.center();
    compositor.clearEvents();
    QVERIFY(compositor.command(QStringLiteral("tap %1 %2").arg(centre.x()).arg(centre.y())));
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    QVERIFY(!handle->isVisible());
    QVERIFY(qobject_cast<QQuickItem *>(inputPanel())->isVisible());
    QCOMPARE(panel->mask(), strip);
    QTRY_VERIFY(compositor.windows().join('\n').contains(asSent(strip.boundingRect())));
    // Straight from the handle to the strip, this way too: the compositor
    // was never given a region that takes the whole window.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QStringList regionsSent;
    for (const QStringList &change : compositor.takeEvents(QStringLiteral("input_region")))
        regionsSent << change.last();
    QCOMPARE(regionsSent, QStringList{asSent(strip.boundingRect())});

    // Hidden again, and the field goes: the handle goes with it, and the
    // next field gets the keyboard, not the handle.
    QGuiApplication::inputMethod()->hide();
    QTRY_VERIFY(handle->isVisible());
    QVERIFY(compositor.command(QStringLiteral("deactivate")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    QVERIFY(!panel->isVisible());
    QVERIFY(!handle->isVisible());
    QVERIFY(compositor.command(QStringLiteral("activate")));
    QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    QVERIFY(!handle->isVisible());
    QCOMPARE(panel->mask(), strip);
    link->setInputPanelMode(false);
}

void TestToviKeyboardPanel::followsATurnedScreen_data()
{
    QTest::addColumn<bool>("shown");

    QTest::newRow("while the keyboard is shown") << true;
    QTest::newRow("while it is hidden") << false;
}

// The panel turned at run time: the window takes the output's new size,
// the keyboard spans a portrait screen whole (also on a large display) and
// is narrowed again in landscape, and the strip that takes touches follows.
void TestToviKeyboardPanel::followsATurnedScreen()
{
    QFETCH(bool, shown);
    if (shown && !panel->isVisible()) {
        QVERIFY(compositor.command(QStringLiteral("activate")));
        QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
    } else if (!shown && panel->isVisible()) {
        QVERIFY(compositor.command(QStringLiteral("deactivate")));
        QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
    }
    QTRY_COMPARE(panel->isVisible(), shown);

    struct Expected
    {
        QString mode;
        QSize window;
        int x;
        int width;
    };
    const QList<Expected> turns{
        {QStringLiteral("480x800"), QSize(480, 799), 0, 480},
        {QStringLiteral("800x480"), QSize(800, 479), largeDisplay() ? 80 : 0, largeDisplay() ? 640 : 800},
    };
    for (const Expected &turn : turns) {
        QVERIFY(compositor.command(QStringLiteral("output_mode ") + turn.mode));
        QTRY_COMPARE(QGuiApplication::primaryScreen()->geometry().size(),
                     QSize(turn.window.width(), turn.window.height() + 1));
        // A hidden window takes its new size when it is next shown.
        if (!panel->isVisible()) {
            QVERIFY(compositor.command(QStringLiteral("activate")));
            QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
        }
        QTRY_COMPARE(panel->geometry().size(), turn.window);
        QTRY_COMPARE(inputPanel()->property("x").toInt(), turn.x);
        QCOMPARE(inputPanel()->property("width").toInt(), turn.width);
        const int y = inputPanel()->property("y").toInt();
        const int h = inputPanel()->property("height").toInt();
        QVERIFY(h > 0);
        QCOMPARE(y + h, turn.window.height());
        QTRY_COMPARE(panel->mask(), QRegion(0, y, turn.window.width(), h));
        const QString region = QStringLiteral("0,%1,%2,%3").arg(y).arg(turn.window.width()).arg(h);
        QTRY_VERIFY2(compositor.windows().join('\n').contains(region),
                     qPrintable(compositor.windows().join('\n') + QStringLiteral(" lacks ") + region));
    }
}

// The restore handle stays at the bottom edge, centred, when the panel is
// turned, and stays the only part of the window that takes touches.
void TestToviKeyboardPanel::handleFollowsATurnedScreen()
{
    ToviKeyboardWayland *link = ToviKeyboardWayland::instance();
    link->setInputPanelMode(true);
    if (!panel->isVisible()) {
        QVERIFY(compositor.command(QStringLiteral("activate")));
        QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
    }
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    auto *handle = panel->findChild<QQuickItem *>(QStringLiteral("restoreHandle"));
    QVERIFY(handle);
    QGuiApplication::inputMethod()->hide();
    QTRY_VERIFY(handle->isVisible());

    for (const QSize &window : {QSize(480, 799), QSize(800, 479)}) {
        QVERIFY(compositor.command(QStringLiteral("output_mode %1x%2").arg(window.width()).arg(window.height() + 1)));
        QTRY_COMPARE(panel->geometry().size(), window);
        QTRY_COMPARE(qRound(handle->y() + handle->height()), window.height());
        const QRect handleRect =
            handle->mapRectToScene(QRectF(0, 0, handle->width(), handle->height())).toRect();
        // Centred, to the pixel its rounding leaves.
        QVERIFY2(qAbs(handleRect.x() * 2 + handleRect.width() - window.width()) <= 1,
                 qPrintable(QStringLiteral("%1+%2 in %3").arg(handleRect.x()).arg(handleRect.width()).arg(window.width())));
        QTRY_COMPARE(panel->mask(), QRegion(handleRect));
        const QString region = QStringLiteral("%1,%2,%3,%4")
                                   .arg(handleRect.x())
                                   .arg(handleRect.y())
                                   .arg(handleRect.width())
                                   .arg(handleRect.height());
        QTRY_VERIFY2(compositor.windows().join('\n').contains(region),
                     qPrintable(compositor.windows().join('\n') + QStringLiteral(" lacks ") + region));
    }

    link->restore();
    QTRY_VERIFY(QGuiApplication::inputMethod()->isVisible());
    QTRY_VERIFY(!handle->isVisible());
    link->setInputPanelMode(false);
}

// A show asks the service for fresh settings, the display size among them:
// a panel given another display narrows or widens its keyboard at the next
// show, and the strip that takes touches follows.
void TestToviKeyboardPanel::followsTheDisplaySize()
{
    const int otherInches = largeDisplay() ? 10 : 15;
    for (int inches : {otherInches, displayInches()}) {
        const bool large = inches > 14;
        QVERIFY(standIn.command(QStringLiteral("info ") + systemInfo(inches)));
        if (panel->isVisible()) {
            QVERIFY(compositor.command(QStringLiteral("deactivate")));
            QVERIFY(compositor.waitForEvent(QStringLiteral("unmap")));
        }
        QSignalSpy finished(ToviKeyboardSettings::instance(), &ToviKeyboardSettings::readFinished);
        QVERIFY(compositor.command(QStringLiteral("activate")));
        QVERIFY(compositor.waitForEvent(QStringLiteral("map")));
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
        QCOMPARE(ToviKeyboardSettings::instance()->largeDisplay(), large);
        QTRY_COMPARE(inputPanel()->property("x").toInt(), large ? 80 : 0);
        QCOMPARE(inputPanel()->property("width").toInt(), large ? 640 : 800);
        const int y = inputPanel()->property("y").toInt();
        const int h = inputPanel()->property("height").toInt();
        QCOMPARE(y + h, 479);
        QTRY_COMPARE(panel->mask(), QRegion(0, y, 800, h));
    }
}

QTEST_MAIN(TestToviKeyboardPanel)
#include "tst_tovikeyboardpanel.moc"
