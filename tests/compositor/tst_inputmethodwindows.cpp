/*
 * This test process attaches to the test compositor it runs inside, shows a QML window, then binds
 * zwp_input_method_v1 itself so that it becomes the input method. The slots run in declaration
 * order and share state. The keyboard window from initTestCase, the bound input method and the
 * editor started by the second test are all reused later. Argument 8 of a map event or window
 * entry is the flag compared against "0" and "1": it stays "0" before binding and reads "1" for
 * this process's windows once bound.
 */
#include "testcompositor.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>
#include <qpa/qplatformnativeinterface.h>

#include <cstring>

#include "input-method-unstable-v1-tovi-client-protocol.h"

namespace {

// Each load creates another top-level 800x200 window. Its touches counter rises only on touch
// presses, because mouseEnabled is false.
const char *const windowQml = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
Window {
    property int touches: 0
    flags: Qt.FramelessWindowHint
    width: 800
    height: 200
    color: "#c04020"
    visible: true
    MultiPointTouchArea {
        anchors.fill: parent
        mouseEnabled: false
        onPressed: touches++
    }
}
)";

void handleGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    // data is &m_inputMethod, so the bound proxy lands there. If the interface is never offered,
    // it stays null and the check after the roundtrip fails.
    if (std::strcmp(interface, zwp_input_method_v1_interface.name) == 0) {
        *static_cast<zwp_input_method_v1 **>(data) = static_cast<zwp_input_method_v1 *>(
            wl_registry_bind(registry, name, &zwp_input_method_v1_interface, 1));
    }
}

// The listener struct needs both callbacks, so removal is accepted and ignored.
void handleGlobalRemove(void *, wl_registry *, uint32_t)
{
}

const wl_registry_listener registryListener = {handleGlobal, handleGlobalRemove};

} // namespace

// Runs inside tovi-test-compositor. This process becomes the input method,
// as the keyboard does, and its windows must then stay above the others
// without ever taking the keyboard focus.
class TestInputMethodWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bindingMovesWindowsUpAndTakesFocusAway();
    void keyboardWindowStaysAboveNewWindows();
    void touchOnKeyboardDoesNotFocusIt();

private:
    QQuickWindow *createWindow();

    TestCompositor m_compositor;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_keyboard = nullptr;
    QProcess m_editor;
    zwp_input_method_v1 *m_inputMethod = nullptr;
};

QQuickWindow *TestInputMethodWindows::createWindow()
{
    m_engine.loadData(windowQml);
    // rootObjects() keeps every earlier load, so the window just created is the last entry.
    return qobject_cast<QQuickWindow *>(m_engine.rootObjects().constLast());
}

void TestInputMethodWindows::initTestCase()
{
    QVERIFY(m_compositor.attach());
    m_keyboard = createWindow();
    QVERIFY(m_keyboard);
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("map"), &args));
    // The keyboard window mapped before any binding, so the compositor still treats it as
    // ordinary.
    QCOMPARE(args.value(8), QStringLiteral("0"));
    // An ordinary window is focused on map.
    QTRY_VERIFY(m_keyboard->isActive());
}

void TestInputMethodWindows::cleanupTestCase()
{
    m_editor.kill();
    // Waits at most 3000 ms for the editor to exit before the input method proxy is destroyed.
    m_editor.waitForFinished(3000);
    if (m_inputMethod)
        zwp_input_method_v1_destroy(m_inputMethod);
}

void TestInputMethodWindows::bindingMovesWindowsUpAndTakesFocusAway()
{
    auto *display = static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    QVERIFY(display);
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &m_inputMethod);
    // The roundtrip makes the registry deliver its globals, so the bind happens before the
    // registry is destroyed.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    QVERIFY(m_inputMethod);
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("im_bound")));

    QTRY_VERIFY(!m_keyboard->isActive());
    const QStringList windows = m_compositor.windows();
    // Binding changes the flag of the already mapped window to "1" without adding a window.
    QCOMPARE(windows.size(), 1);
    QCOMPARE(TestCompositor::splitArgs(windows.first()).value(8), QStringLiteral("1"));
}

void TestInputMethodWindows::keyboardWindowStaysAboveNewWindows()
{
    m_editor.setProcessEnvironment(m_compositor.clientEnvironment());
    m_editor.setProcessChannelMode(QProcess::ForwardedChannels);
    m_editor.start(QStringLiteral("weston-editor"), QStringList());
    QVERIFY2(m_editor.waitForStarted(5000), qPrintable(m_editor.errorString()));
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("map"), &args));
    QCOMPARE(args.value(8), QStringLiteral("0"));
    const QString editor = args.value(0);

    // Bottom first: the editor, mapped last, is still below the keyboard.
    const QStringList windows = m_compositor.windows();
    // The list runs bottom first: the editor at index 0 and the keyboard window on top at index 1.
    QCOMPARE(windows.size(), 2);
    QCOMPARE(TestCompositor::splitArgs(windows.at(0)).value(0), editor);
    QCOMPARE(TestCompositor::splitArgs(windows.at(1)).value(8), QStringLiteral("1"));

    // Where both are, the touch goes to the keyboard.
    QVERIFY(m_compositor.command(QStringLiteral("tap 100 100")));
    // Point (100, 100) lies inside both windows, and only the upper keyboard window counts the
    // tap.
    QTRY_COMPARE(m_keyboard->property("touches").toInt(), 1);
}

void TestInputMethodWindows::touchOnKeyboardDoesNotFocusIt()
{
    QQuickWindow *second = createWindow();
    QVERIFY(second);
    QStringList args;
    QVERIFY(m_compositor.waitForEvent(QStringLiteral("map"), &args));
    // A window created after binding maps with the flag already set to "1".
    QCOMPARE(args.value(8), QStringLiteral("1"));

    QVERIFY(m_compositor.command(QStringLiteral("tap 100 100")));
    QTRY_COMPARE(second->property("touches").toInt(), 1);
    // qWaitFor polls for 100 ms. The check passes only if neither window became active after the
    // touch.
    QVERIFY(!QTest::qWaitFor([&] { return second->isActive() || m_keyboard->isActive(); }, 100));
}

QTEST_MAIN(TestInputMethodWindows)
#include "tst_inputmethodwindows.moc"
