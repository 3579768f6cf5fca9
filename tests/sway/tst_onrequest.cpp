// The keyboard shown on request on a stock sway 1.7, for applications that
// never activate an input method there: a Qt 5 QML TextField (text-input v2
// only, which sway lacks) and xterm under sway's Xwayland. The requests come
// as a shell sends them: SetVisible on the session bus (a private
// dbus-daemon) and signals. The keys go out as keys of the keyboard's
// virtual keyboard, to whatever has the focus.

#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "swaysession.h"
#include "testcompositor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusConnectionInterface>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace KuvaParameters;

namespace {

// Patterns matched against the keyboard's log by the waits below; waitForKeyboard picks `shown` or
// `hidden` by its argument.
const QRegularExpression shown(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: true"));
const QRegularExpression hidden(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: false"));
// This matches only one character typed as keys, so each letter tapped in the typing test must
// bring its own line after skipKeyboardLog.
const QRegularExpression typedAsKeys(QStringLiteral("tovi.keyboard.wayland: Typed 1 of 1 characters as keys"));
const QRegularExpression committed(QStringLiteral("tovi.keyboard.wayland: Committed \\d+ bytes to field"));
const QRegularExpression fieldActive(QStringLiteral("tovi.keyboard.wayland: Field \\d+ active$"));
const QRegularExpression shownOnRequest(QStringLiteral("tovi.keyboard.wayland: Shown on request$"));
const QRegularExpression takenBack(QStringLiteral("tovi.keyboard.wayland: Request to show taken back$"));
// startKeyboard waits for this line, so D-Bus calls made after it find the keyboard's service on
// the bus.
const QRegularExpression tookName(QStringLiteral("Took the name sm.puri.OSK0 on the session bus"));

// The bus name is also the interface name: setVisible calls its method on it, and visibleProperty
// asks for its Visible property.
const QString service = QStringLiteral("sm.puri.OSK0");
const QString path = QStringLiteral("/sm/puri/OSK0");

// A Qt 5 QML TextField that prints what it holds on Return, and ends.
const char QtField[] = R"(import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12

Window {
    visible: true
    width: 400
    height: 100
    title: "qtfield"

    TextField {
        anchors.fill: parent
        focus: true
        onAccepted: {
            console.log("typed:" + text + ":")
            Qt.quit()
        }
    }
}
)";

// A pixel counts when each channel is below 16: (10, 12, 0) counts, (16, 0, 0) does not.
// waitUntilDrawn uses it to tell the keyboard's background from what lies behind it.
bool isKeyboard(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

} // namespace

// A dbus-daemon of our own on a private address, for the session bus.
class PrivateSessionBus
{
public:
    // Stopping here drops the named connection before the daemon process goes with this object.
    ~PrivateSessionBus() { stop(); }

    // Runs the daemon on a socket in a temporary dir, reads the address it prints and connects to
    // it under a fixed connection name. It returns false if any step fails or times out.
    bool start()
    {
        // The socket is created inside the temporary dir, so without the dir there is nowhere to
        // listen.
        if (!dir.isValid())
            return false;
        // --nofork keeps the daemon as this QProcess's child, so stop() can terminate it.
        // --print-address=1 writes the address to stdout, which is read below.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
        if (!daemon.waitForStarted(5000))
            return false;
        // Waiting for a whole line avoids reading a partial address. Each wait may take 10 s, and
        // a timeout ends the start with false.
        while (!daemon.canReadLine()) {
            if (!daemon.waitForReadyRead(10000))
                return false;
        }
        busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
        // An empty base service means the connection never registered with the bus, so the start
        // counts as failed.
        return !QDBusConnection::connectToBus(busAddress, QStringLiteral("private-session")).baseService().isEmpty();
    }

    // Both cleanupTestCase and the destructor call this. The second call finds the daemon not
    // running and only repeats the disconnect.
    void stop()
    {
        // Disconnecting first keeps the connection from outliving its daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("private-session"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }

    // The connection is looked up by name on each call, so it is connected only between a
    // successful start() and stop().
    QDBusConnection connection() const { return QDBusConnection(QStringLiteral("private-session")); }
    // This is empty until start() has read the daemon's line.
    QString address() const { return busAddress; }

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString busAddress;
};

class TestOnRequest : public QObject
{
    Q_OBJECT

signals:
    // The keyboard's org.freedesktop.DBus.Properties.PropertiesChanged.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typesIntoAnApplicationWithoutTextInput_data();
    void typesIntoAnApplicationWithoutTextInput();
    void showAndHideOnRequest();
    void activeFieldWins();
    void nameTakenOnlyWhenFree();

private:
    bool startKeyboard();
    QPoint onSway(const QString &key) const;
    bool tapKey(const QString &key);
    // The panel told to show (hide), and sway showing (no longer showing) it.
    bool waitForKeyboard(bool up);
    bool waitUntilDrawn(bool up);
    bool setVisible(bool visible);
    QVariant visibleProperty();
    bool signalKeyboard(int signal);
    QString screenshotPath(const QString &name) const;

    // Members are built in declaration order, so outer exists before sway is built on it, and sway
    // is destroyed before outer.
    PrivateSystemBus bus;
    PrivateSessionBus session;
    StandInService standIn;
    TestCompositor outer;
    SwaySession sway{outer};
    // The German layout: its letters page has umlauts.
    KeyMap keys;
};

void TestOnRequest::initTestCase()
{
    KeyMap::Options options;
    options.locale = QStringLiteral("de_DE");
    keys = KeyMap::load(options);
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("de_DE")}, {activeLayoutsKey, QStringLiteral("de_DE")}},
                          systemInfo(10)));
    QVERIFY(session.start());
    QVERIFY(outer.start(QSize(1024, 600)));
}

// The services stop in the reverse of their start order.
void TestOnRequest::cleanupTestCase()
{
    outer.stop();
    session.stop();
    standIn.stop();
    bus.stop();
}

// Only data rows whose tag contains "xterm" get a sway with Xwayland; every other test and row
// gets one without.
void TestOnRequest::init()
{
    sway.setXwayland(QByteArray(QTest::currentDataTag()).contains("xterm"));
    QVERIFY(sway.start());
}

void TestOnRequest::cleanup()
{
    // The failure report is taken before stop(), while sway still runs, and is named after the
    // failing function.
    if (QTest::currentTestFailed())
        sway.reportFailure(screenshotPath(QStringLiteral("failed-%1")
                                              .arg(QString::fromLatin1(QTest::currentTestFunction()))));
    sway.stop();
    // The report is read after stop(), once the keyboard process has ended.
    const QString report = sway.sanitizerReport();
    if (!report.isEmpty())
        qWarning().noquote() << report;
    // Any sanitizer output fails the test, even when all its checks passed.
    QVERIFY2(report.isEmpty(), "a sanitizer reported an error in the keyboard");
}

QString TestOnRequest::screenshotPath(const QString &name) const
{
    // The directory macro is a string literal joined to the pattern at compile time, so the name
    // "on-request-qt" gives "<dir>/on-request-qt.png".
    return QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name);
}

// The keyboard reaches the private session bus through its environment. The start counts only once
// the keyboard logs that it took the name.
bool TestOnRequest::startKeyboard()
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    return sway.startKeyboard(extra) && sway.waitForKeyboardLog(tookName);
}

// Key map coordinates are relative to the keyboard's window, which sits at the bottom of sway's
// output. With an output 480 tall and a window 200 tall, a key centred at y=150 lands at y=430.
QPoint TestOnRequest::onSway(const QString &key) const
{
    // The layer surface is anchored to the bottom edge.
    const int windowTop = SwaySession::OutputHeight - keys.window().height();
    return (keys.centre(key) + QPointF(0, windowTop)).toPoint();
}

// A key name that is not in the map fails with a warning instead of tapping an arbitrary point.
bool TestOnRequest::tapKey(const QString &key)
{
    if (!keys.contains(key)) {
        qWarning() << "no key" << key << "in the key map";
        return false;
    }
    return sway.tap(onSway(key));
}

// The log line alone is not enough: the wait also holds until sway's screenshots show the change.
bool TestOnRequest::waitForKeyboard(bool up)
{
    return sway.waitForKeyboardLog(up ? shown : hidden) && waitUntilDrawn(up);
}

// Samples one pixel 5 px left of the handle and 2 px below the keyboard's top, placed on the
// output. It is dark while the keyboard shows and not once only the handle is left. Screenshots
// are polled for up to 15 s.
bool TestOnRequest::waitUntilDrawn(bool up)
{
    const int top = int(keys.keyboard().top()) + SwaySession::OutputHeight - keys.window().height();
    const int beside = int(keys.handle().left()) - 5;
    const auto drawn = [this, top, beside, up] {
        const QImage screen = sway.screenshot();
        // A null screenshot counts as not yet drawn, so the polling goes on.
        return !screen.isNull() && isKeyboard(screen.pixel(beside, top + 2)) == up;
    };
    if (QTest::qWaitFor(drawn, 15000))
        return true;
    qWarning() << "sway does not" << (up ? "show" : "hide") << "the keyboard";
    return false;
}

// Blocks for up to 5 s on the private session bus. Any reply but a method return, a timeout
// included, gives false with the error logged.
bool TestOnRequest::setVisible(bool visible)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("SetVisible"));
    call << visible;
    const QDBusMessage reply = session.connection().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "SetVisible:" << reply.errorMessage();
        return false;
    }
    return true;
}

// The reply's QDBusVariant is unwrapped, so a bool compares equal to QVariant(bool). An error or
// an empty reply gives an invalid QVariant, which equals neither true nor false.
QVariant TestOnRequest::visibleProperty()
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << service << QStringLiteral("Visible");
    const QDBusMessage reply = session.connection().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Returns false when there is no keyboard process, it has no pid yet, or kill() fails.
bool TestOnRequest::signalKeyboard(int signal)
{
    QProcess *keyboard = sway.keyboard();
    return keyboard && keyboard->processId() > 0 && ::kill(pid_t(keyboard->processId()), signal) == 0;
}

// One row per application. Only the xterm row's tag contains "xterm", which init() checks to start
// Xwayland.
void TestOnRequest::typesIntoAnApplicationWithoutTextInput_data()
{
    // How the application is started, and where it writes what it got.
    QTest::addColumn<QString>("application");
    QTest::addColumn<bool>("bySignal");

    QTest::newRow("Qt 5 QML, SetVisible on the session bus") << "qt" << false;
    QTest::newRow("xterm under Xwayland, SIGUSR2") << "xterm" << true;
}

void TestOnRequest::typesIntoAnApplicationWithoutTextInput()
{
    QFETCH(QString, application);
    QFETCH(bool, bySignal);
    QVERIFY(startKeyboard());

    // Both applications write here: the QML field through qmlscene's stderr, where its console.log
    // output goes, and the xterm script through printf.
    const QString result = sway.writableFile(QStringLiteral("typed"));
    if (application == QLatin1String("qt")) {
        const QString qml = sway.writableFile(QStringLiteral("field.qml"));
        QFile file(qml);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QtField);
        file.close();
        // The file is made readable to others as well as its owner, so the session's clients can
        // read it.
        QFile::setPermissions(qml, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        // No input method of its own: Qt 5 speaks text-input v2 only.
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
        // The command runs through sh so stderr can be redirected to the result file. exec makes
        // qmlscene replace the shell.
        sway.startClient(QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec qmlscene '%1' 2>'%2'").arg(qml, result)}, env);
        // Waits for the window titled qtfield to have a place on sway's output.
        QTRY_VERIFY_WITH_TIMEOUT(!sway.windowRect(QStringLiteral("qtfield")).isEmpty(), 15000);
    } else {
        const QString script = sway.writableFile(QStringLiteral("readline.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script reads one line and writes it wrapped as "typed:...:", the same form the QML
        // field logs, so one check serves both rows.
        file.write(QStringLiteral("IFS= read -r line\nprintf 'typed:%s:' \"$line\" > '%1'\n").arg(result).toUtf8());
        file.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        // -u8 and a UTF-8 locale let xterm hand ü to the shell's read as UTF-8.
        QVERIFY(sway.exec(QStringLiteral("env LC_ALL=C.UTF-8 xterm -u8 -title xterm -e sh %1").arg(script)));
        QTRY_VERIFY_WITH_TIMEOUT(!sway.windowRect(QStringLiteral("xterm")).isEmpty(), 15000);
    }
    // Nothing activates the keyboard: the application has no text-input.
    QVERIFY(!sway.keyboardLogHas(shown));

    // In the signal row, SIGUSR2 makes the request that SetVisible makes in the other row.
    if (bySignal)
        QVERIFY(signalKeyboard(SIGUSR2));
    else
        QVERIFY(setVisible(true));
    QVERIFY(waitForKeyboard(true));

    // Letters, an umlaut, a correction and Return.
    for (const QString &key : QStringList{"h", "ü", "x", "backspace", "t"}) {
        // Skipping before each tap makes the wait below match only this tap's line. Backspace is
        // not waited on for that line.
        sway.skipKeyboardLog();
        QVERIFY(tapKey(key));
        if (key != QLatin1String("backspace"))
            QVERIFY(sway.waitForKeyboardLog(typedAsKeys));
    }
    QVERIFY(sway.saveScreenshot(screenshotPath(QStringLiteral("on-request-%1").arg(application))));
    QVERIFY(tapKey(QStringLiteral("enter")));
    // First waits for the marker at all, then checks the exact text, so a wrong text fails with
    // the file's contents shown.
    QTRY_VERIFY_WITH_TIMEOUT(sway.readFile(QStringLiteral("typed")).contains(QLatin1String("typed:")), 15000);
    QVERIFY2(sway.readFile(QStringLiteral("typed")).contains(QStringLiteral("typed:hüt:")),
             qPrintable(sway.readFile(QStringLiteral("typed"))));
}

void TestOnRequest::showAndHideOnRequest()
{
    QVERIFY(startKeyboard());
    QDBusConnection connection = session.connection();
    // The spy watches this object's own signal, which the D-Bus connect below relays from the bus.
    QSignalSpy changed(this, SIGNAL(propertiesChanged(QString,QVariantMap,QStringList)));
    QVERIFY(connection.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), this,
                               SIGNAL(propertiesChanged(QString,QVariantMap,QStringList))));
    QCOMPARE(visibleProperty(), QVariant(false));

    QVERIFY(setVisible(true));
    QVERIFY(waitForKeyboard(true));
    QCOMPARE(visibleProperty(), QVariant(true));
    // The change may have come while the test waited for the keyboard, so an already filled spy
    // counts too.
    QVERIFY(changed.wait(5000) || !changed.isEmpty());
    QCOMPARE(changed.takeFirst().at(1).toMap().value(QStringLiteral("Visible")), QVariant(true));

    // The hide key leaves the handle, which brings the keyboard back.
    sway.skipKeyboardLog();
    QVERIFY(tapKey(QStringLiteral("hide")));
    QVERIFY(waitForKeyboard(false));
    QCOMPARE(visibleProperty(), QVariant(false));
    // Taps the handle's centre, moved onto the output the same way onSway moves keys.
    QVERIFY(sway.tap((keys.handle().center() + QPointF(0, SwaySession::OutputHeight - keys.window().height())).toPoint()));
    QVERIFY(waitForKeyboard(true));

    // As the waits after each signal show: SIGUSR1 hides, SIGUSR2 shows, and SIGRTMIN toggles.
    QVERIFY(signalKeyboard(SIGUSR1));
    QVERIFY(waitForKeyboard(false));
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(waitForKeyboard(true));
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(waitForKeyboard(false));
    QCOMPARE(visibleProperty(), QVariant(false));
    // Only the last PropertiesChanged is checked, since the signals above may have raised several.
    QTRY_VERIFY(!changed.isEmpty()
                && changed.last().at(1).toMap().value(QStringLiteral("Visible")) == QVariant(false));

    // A burst of shows and hides, all waiting at once: the kernel keeps one
    // of each and hands over the hide first, so the show stands.
    QVERIFY(signalKeyboard(SIGUSR2));
    QVERIFY(signalKeyboard(SIGUSR1));
    QVERIFY(signalKeyboard(SIGUSR2));
    QVERIFY(waitForKeyboard(true));

    // Toggles queue, and each counts, also while the hide of the one before
    // has yet to go out: two leave the keyboard shown, three hide it.
    sway.skipKeyboardLog();
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(signalKeyboard(SIGRTMIN));
    // The first toggle's hide is taken back by the second toggle before it goes out, and the
    // keyboard is shown again, so Visible ends true.
    QVERIFY(sway.waitForKeyboardLog(takenBack));
    QVERIFY(sway.waitForKeyboardLog(shownOnRequest));
    QCOMPARE(visibleProperty(), QVariant(true));
    QVERIFY(waitUntilDrawn(true));
    // From shown, three toggles go hide, show, hide, so the keyboard ends hidden.
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(signalKeyboard(SIGRTMIN));
    QVERIFY(waitForKeyboard(false));
    QCOMPARE(visibleProperty(), QVariant(false));

    QVERIFY(setVisible(true));
    QVERIFY(waitForKeyboard(true));
    QVERIFY(setVisible(false));
    QVERIFY(waitForKeyboard(false));

    // Calls that do not fit the interface get an error, and change nothing.
    QDBusMessage wrong = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("SetVisible"));
    wrong << QStringLiteral("yes");
    // A string does not fit SetVisible's bool argument, so the call is expected to fail.
    QCOMPARE(connection.call(wrong, QDBus::Block, 5000).type(), QDBusMessage::ErrorMessage);
    QDBusMessage set = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << service << QStringLiteral("Visible") << QVariant::fromValue(QDBusVariant(true));
    // Visible is expected to be read-only: a Set through Properties fails and leaves it false.
    QCOMPARE(connection.call(set, QDBus::Block, 5000).type(), QDBusMessage::ErrorMessage);
    QCOMPARE(visibleProperty(), QVariant(false));
    QVERIFY(!sway.keyboardLogHas(shown));
    // The malformed calls must not end the keyboard process.
    QVERIFY(sway.keyboard()->state() == QProcess::Running);
}

void TestOnRequest::activeFieldWins()
{
    QVERIFY(startKeyboard());
    QVERIFY(setVisible(true));
    QVERIFY(waitForKeyboard(true));

    // A GTK field activates the keyboard (text-input v3): it gets its text
    // as text, not as keys.
    QProcess *zenity = sway.startClient(QStringLiteral("zenity"), {QStringLiteral("--entry")});
    QVERIFY(sway.waitForKeyboardLog(fieldActive));
    for (const QString &key : QStringList{"h", "ü"}) {
        sway.skipKeyboardLog();
        QVERIFY(tapKey(key));
        // After the skip, each letter must be committed to the field with no line for keys.
        QVERIFY(sway.waitForKeyboardLog(committed));
        QVERIFY(!sway.keyboardLogHas(typedAsKeys));
    }
    QVERIFY(tapKey(QStringLiteral("enter")));
    QVERIFY(zenity->waitForFinished(15000));
    // On Return, zenity prints the entry's text and a newline.
    QCOMPARE(QString::fromUtf8(zenity->readAllStandardOutput()), QStringLiteral("hü\n"));

    // The field has gone; the request stands: the keyboard stays, and its
    // keys go out as keys again.
    QCOMPARE(visibleProperty(), QVariant(true));
    sway.skipKeyboardLog();
    QVERIFY(tapKey(QStringLiteral("h")));
    QVERIFY(sway.waitForKeyboardLog(typedAsKeys));
    // Keys go out as keys again, and no hide was logged since the skip.
    QVERIFY(!sway.keyboardLogHas(hidden));
}

void TestOnRequest::nameTakenOnlyWhenFree()
{
    // Another keyboard holds the name: it keeps it, and ours says so.
    QDBusConnectionInterface *busInterface = session.connection().interface();
    // The test's own connection claims the name first, with no queueing and no replacement
    // allowed, so the keyboard's later claim cannot take it over.
    QCOMPARE(busInterface->registerService(service, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement)
                 .value(),
             QDBusConnectionInterface::ServiceRegistered);
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
    QVERIFY(sway.startKeyboard(extra));
    QVERIFY(sway.waitForKeyboardLog(QRegularExpression(QStringLiteral("sm.puri.OSK0 is taken on the session bus"))));
    // The name still belongs to the test's connection after the keyboard has started.
    QCOMPARE(busInterface->serviceOwner(service).value(), session.connection().baseService());
    // The name is freed so the check at the end, that nothing holds it, means something.
    QVERIFY(busInterface->unregisterService(service));

    // No session bus at all: the keyboard starts and serves fields as ever.
    QProcessEnvironment none;
    // An address no bus listens on.
    none.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QVERIFY(sway.startKeyboard(none));
    // Said before "Started".
    QVERIFY(sway.keyboardLog().filter(QStringLiteral("No session bus")).size() == 1);
    // With no session bus, the keyboard registers nothing on the private one.
    QCOMPARE(busInterface->isServiceRegistered(service).value(), false);
}

// QTEST_MAIN supplies main(). The moc include is needed because this .cpp defines a Q_OBJECT
// class.
QTEST_MAIN(TestOnRequest)
#include "tst_onrequest.moc"
