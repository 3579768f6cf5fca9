// The shipped keyboard on a stock labwc, a second wlroots compositor beside
// sway with input-method v2, the virtual keyboard, the layer shell and
// text-input v3: labwc runs nested in the test compositor (whose clicks
// reach it as its pointer), as an unprivileged user, with the stand-in
// platform service on a private system bus. The application is a GTK 3 form
// (gtkfields.py), maximized, so that the room the compositor leaves it shows
// the keyboard's exclusive zone. Where labwc is not installed (Debian 12 has
// none) every test is skipped.

#include "keymap.h"
#include "kuvaparameters.h"
#include "labwcsession.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace KuvaParameters;

namespace {

const QRegularExpression shown(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: true"));
const QRegularExpression hidden(QStringLiteral("ToviKeyboardPanel::activate\\(bool\\) active: false"));
const QRegularExpression committed(QStringLiteral("tovi.keyboard.wayland: Committed \\d+ bytes to field"));

// The keyboard's background; GTK's windows are light grey.
bool isKeyboard(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isApplication(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
}

// The form's output: its fields' "NAME TEXT" lines and its "size W H" lines.
class Form
{
public:
    explicit Form(QProcess *process)
        : m_process(process)
    {
    }

    QProcess *process() const { return m_process; }

    QStringList lines()
    {
        m_output += m_process->readAllStandardOutput();
        return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The window's last size, or -1 before the first.
    int height()
    {
        int last = -1;
        for (const QString &line : lines()) {
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() == 3 && words.first() == QLatin1String("size"))
                last = words.at(2).toInt();
        }
        return last;
    }

    // The field lines once the form has ended.
    QStringList fields()
    {
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(15000))
            return {QStringLiteral("(the form did not end)")};
        QStringList result;
        for (const QString &line : lines()) {
            if (!line.startsWith(QLatin1String("size ")))
                result << line;
        }
        return result;
    }

private:
    QProcess *m_process;
    QByteArray m_output;
};

} // namespace

class TestLabwc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void typing_data();
    void typing();
    void contentType_data();
    void contentType();
    void keyboardHidesAndComesBackWithItsRoom_data();
    void keyboardHidesAndComesBackWithItsRoom();

private:
    // The form of gtkfields.py with these NAME:PURPOSE fields, maximized.
    Form startForm(const QStringList &fields);
    QPoint onOutput(const KeyMap &map, const QString &key) const;
    int keyboardTop(const KeyMap &map) const;
    bool tapKey(const QString &key, const KeyMap &map);
    bool typeKeys(const QStringList &names, const KeyMap &map);
    // The keyboard says it is shown and labwc shows it, its top edge where
    // the key map has it, the application right above it.
    bool waitForKeyboard(const KeyMap &map);
    // The application is where the keyboard was, beside the handle.
    bool waitForNoKeyboard(const KeyMap &map);
    QString screenshotPath(const QString &name) const;

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor outer;
    LabwcSession labwc{outer};
    // The stand-in's English layout on labwc's 800x480 output, not large.
    KeyMap keys;
};

void TestLabwc::initTestCase()
{
    if (!LabwcSession::isAvailable())
        QSKIP("labwc and wlr-randr are not installed (Debian 13 has them)");
    keys = KeyMap::load();
    QVERIFY2(keys.isValid(), qPrintable(keys.errorString()));
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("en_US")},
                           {activeLayoutsKey, QStringLiteral("en_US")},
                           {autostartKey, QStringLiteral("true")}},
                          systemInfo(10)));
    QVERIFY(outer.start(QSize(1024, 600)));
}

void TestLabwc::cleanupTestCase()
{
    outer.stop();
    standIn.stop();
    bus.stop();
}

void TestLabwc::init()
{
    QVERIFY(standIn.command(QStringLiteral("info ") + systemInfo(10)));
    QVERIFY(labwc.start());
    // The input method is there before the application's field is focused.
    QVERIFY(labwc.startKeyboard());
}

void TestLabwc::cleanup()
{
    if (QTest::currentTestFailed())
        labwc.reportFailure(screenshotPath(QStringLiteral("failed-%1")
                                               .arg(QString::fromLatin1(QTest::currentTestFunction()))));
    labwc.stop();
    const QString report = labwc.sanitizerReport();
    if (!report.isEmpty())
        qWarning().noquote() << report;
    QVERIFY2(report.isEmpty(), "a sanitizer reported an error in the keyboard");
}

QString TestLabwc::screenshotPath(const QString &name) const
{
    return QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name);
}

Form TestLabwc::startForm(const QStringList &fields)
{
    // A copy the session's user can read, wherever the sources are.
    const QString script = labwc.writableFile(QStringLiteral("gtkfields.py"));
    QFile::remove(script);
    if (!QFile::copy(QStringLiteral(TOVI_GTKFIELDS), script))
        qWarning() << "cannot copy" << TOVI_GTKFIELDS;
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    return Form(labwc.startClient(QStringLiteral("python3"),
                                  QStringList{script, QStringLiteral("--maximized")} + fields));
}

QPoint TestLabwc::onOutput(const KeyMap &map, const QString &key) const
{
    // The layer surface is anchored to the bottom edge.
    const int windowTop = LabwcSession::OutputHeight - map.window().height();
    return (map.centre(key) + QPointF(0, windowTop)).toPoint();
}

int TestLabwc::keyboardTop(const KeyMap &map) const
{
    return int(map.keyboard().top()) + LabwcSession::OutputHeight - map.window().height();
}

bool TestLabwc::tapKey(const QString &key, const KeyMap &map)
{
    if (!map.contains(key)) {
        qWarning() << "no key" << key << "in the key map";
        return false;
    }
    return labwc.tap(onOutput(map, key));
}

bool TestLabwc::typeKeys(const QStringList &names, const KeyMap &map)
{
    for (const QString &key : names) {
        if (!tapKey(key, map))
            return false;
    }
    return true;
}

bool TestLabwc::waitForKeyboard(const KeyMap &map)
{
    if (!labwc.waitForKeyboardLog(shown))
        return false;
    const int top = keyboardTop(map);
    const auto up = [this, top] {
        const QImage screen = labwc.screenshot();
        return !screen.isNull() && isKeyboard(screen.pixel(400, top + 2))
               && isApplication(screen.pixel(400, top - 2));
    };
    if (QTest::qWaitFor(up, 15000))
        return true;
    qWarning() << "labwc does not show the keyboard";
    return false;
}

bool TestLabwc::waitForNoKeyboard(const KeyMap &map)
{
    const int top = keyboardTop(map);
    const int beside = int(map.handle().left()) - 5;
    const auto gone = [this, top, beside] {
        const QImage screen = labwc.screenshot();
        return !screen.isNull() && isApplication(screen.pixel(beside, top + 2));
    };
    if (QTest::qWaitFor(gone, 15000))
        return true;
    qWarning() << "labwc still shows the keyboard";
    return false;
}

void TestLabwc::typing_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");

    QTest::newRow("word") << QStringList{"h", "e", "l", "l", "o"} << "hello";
    QTest::newRow("words") << QStringList{"o", "k", "space", "g", "o"} << "ok go";
    // GTK reports its text: the deletion counts the bytes before the cursor.
    QTest::newRow("correction") << QStringList{"c", "x", "backspace", "v"} << "cv";
}

void TestLabwc::typing()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    Form form = startForm({QStringLiteral("field:free_form")});
    QVERIFY(waitForKeyboard(this->keys));
    QVERIFY(typeKeys(keys, this->keys));
    if (QByteArray(QTest::currentDataTag()) == "words")
        QVERIFY(labwc.saveScreenshot(screenshotPath(QStringLiteral("labwc-typing"))));
    // Return goes as a key of the virtual keyboard: the form takes it.
    QVERIFY(tapKey(QStringLiteral("enter"), this->keys));
    QCOMPARE(form.fields(), QStringList{QStringLiteral("field ") + text});
}

void TestLabwc::contentType_data()
{
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<uint>("v1Hint");
    QTest::addColumn<uint>("v1Purpose");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("text");

    // text-input v3's PIN, which v1 lacks: the digits pad, and private.
    QTest::newRow("pin") << "pin" << 0x40u << 2u << "digits pad, hidden text"
                         << QStringList{"1", "2", "3", "4"} << "1234";
    QTest::newRow("phone") << "phone" << 0u << 4u << "dial pad" << QStringList{"5", "5", "0"} << "550";
}

void TestLabwc::contentType()
{
    QFETCH(QString, purpose);
    QFETCH(uint, v1Hint);
    QFETCH(uint, v1Purpose);
    QFETCH(QString, description);
    QFETCH(QStringList, keys);
    QFETCH(QString, text);
    Form form = startForm({QStringLiteral("field:") + purpose});
    KeyMap::Options options;
    options.hint = v1Hint;
    options.purpose = v1Purpose;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    QVERIFY(waitForKeyboard(map));
    QVERIFY(labwc.waitForKeyboardLog(
        QRegularExpression(QStringLiteral("Content type: .* -> %1$").arg(QRegularExpression::escape(description)))));
    QVERIFY(labwc.saveScreenshot(screenshotPath(QStringLiteral("labwc-content-type-%1").arg(purpose))));

    QVERIFY(typeKeys(keys, map));
    QVERIFY(tapKey(QStringLiteral("enter"), map));
    QCOMPARE(form.fields(), QStringList{QStringLiteral("field ") + text});
    if (description.contains(QLatin1String("hidden text")))
        QVERIFY(!labwc.keyboardLog().join(QLatin1Char('\n')).contains(text));
}

void TestLabwc::keyboardHidesAndComesBackWithItsRoom_data()
{
    QTest::addColumn<int>("inches");
    QTest::newRow("10 inches") << 10;
    // Narrower, so lower: the room follows the keyboard.
    QTest::newRow("15 inches, narrowed") << 15;
}

void TestLabwc::keyboardHidesAndComesBackWithItsRoom()
{
    QFETCH(int, inches);
    // The keyboard reads the display size when it starts.
    QVERIFY(standIn.command(QStringLiteral("info ") + systemInfo(inches)));
    QVERIFY(labwc.startKeyboard());
    KeyMap::Options options;
    options.largeDisplay = inches > 14;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    const int strip = LabwcSession::OutputHeight - keyboardTop(map);
    const QRect handle =
        map.handle().translated(0, LabwcSession::OutputHeight - map.window().height()).toRect();
    const int handleRoom = LabwcSession::OutputHeight - handle.top();

    // The maximized window gets the screen less the keyboard's strip.
    Form form = startForm({QStringLiteral("field:free_form")});
    QVERIFY(waitForKeyboard(map));
    QVERIFY(typeKeys({"o"}, map));
    QVERIFY(labwc.waitForKeyboardLog(committed));
    QTRY_VERIFY(form.height() > 0);
    const int up = form.height();
    // The surface: the strip and about a row of keys above it for the top
    // row's preview and alternates; the window takes the rest.
    const int row = int(map.rect(QStringLiteral("e")).height());
    QTRY_VERIFY(labwc.layerSurfaceSize().height() >= strip + row
                && labwc.layerSurfaceSize().height() <= strip + 2 * row);
    QCOMPARE(labwc.layerSurfaceSize().width(), LabwcSession::OutputWidth);
    QVERIFY(labwc.saveScreenshot(screenshotPath(QStringLiteral("labwc-keyboard-up-%1").arg(inches))));

    // The hide key: the keyboard goes and leaves its handle, the window
    // grows by the strip less the handle's room, and the field keeps the
    // focus.
    QVERIFY(tapKey(QStringLiteral("hide"), map));
    QVERIFY(labwc.waitForKeyboardLog(hidden));
    QVERIFY(waitForNoKeyboard(map));
    QTRY_COMPARE(form.height(), up + strip - handleRoom);
    const QImage screen = labwc.screenshot();
    QVERIFY(isKeyboard(screen.pixel(handle.left() + 3, handle.bottom() - 1)));
    QVERIFY(labwc.saveScreenshot(screenshotPath(QStringLiteral("labwc-hidden-%1").arg(inches))));

    // The handle brings the keyboard back for the same field, room and all.
    QVERIFY(labwc.tap(handle.center()));
    QVERIFY(waitForKeyboard(map));
    QTRY_COMPARE(form.height(), up);
    QVERIFY(typeKeys({"k", "enter"}, map));
    QCOMPARE(form.fields(), QStringList{QStringLiteral("field ok")});
}

QTEST_MAIN(TestLabwc)
#include "tst_labwc.moc"
