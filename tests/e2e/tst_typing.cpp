// Typing what operators need, end to end: the shipped keyboard under the test
// compositor, with the stand-in platform service, driven by touches on its
// keys (positions from the key map). Shift and Caps Lock, a layout for each
// kind of field, passwords kept private, Backspace held down, and a real
// client's number field. Screenshots of each layout are written to $OUT_DIR,
// or to artefacts/ in the build folder.

#include "keyboardprocess.h"
#include "keymap.h"
#include "kuvaparameters.h"
#include "privatesystembus.h"
#include "standinservice.h"
#include "testcompositor.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using KuvaParameters::activeLayoutsKey;
using KuvaParameters::layoutKey;

namespace {

const QStringList layouts{QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("it_IT")};

// The stand-in's layouts on an 800x480 display of 10 inches: the keyboard
// spans the full width.
KeyMap keysFor(uint hint = 0, uint purpose = 0)
{
    KeyMap::Options options;
    options.locales = layouts;
    options.hint = hint;
    options.purpose = purpose;
    return KeyMap::load(options);
}

QString artefactDir()
{
    QString dir = qEnvironmentVariable("OUT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("TOVI_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    return dir;
}

QRect pixels(const QRectF &rect)
{
    return rect.toAlignedRect();
}

// The keyboard's strip of the screen. The space bar is left out: it shows
// the language's name brightly for a moment after each change of layout.
QImage strip(const QImage &screen, const KeyMap &keys)
{
    QImage part = screen.copy(pixels(keys.keyboard()));
    QPainter painter(&part);
    painter.fillRect(pixels(keys.rect(QStringLiteral("space"))).translated(-pixels(keys.keyboard()).topLeft()),
                     Qt::black);
    return part;
}

} // namespace

class TestTyping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void shiftTypesOneCapital();
    void capsLockKeepsCapitalsUntilTheNextField();
    void nextFieldStartsOnTheLetters();
    void layoutForEachKindOfField_data();
    void layoutForEachKindOfField();
    void backToANormalFieldGivesTheOriginalLayout_data();
    void backToANormalFieldGivesTheOriginalLayout();
    void noKeyPreviewOverHiddenText_data();
    void noKeyPreviewOverHiddenText();
    void hiddenTextStaysOutOfTheLog();
    void languageListInLetterLayouts_data();
    void languageListInLetterLayouts();
    void padsWriteNoLayoutBack();
    void backspaceRepeatsWhileHeld();
    void numberFieldOfARealClient();

private:
    // A new field of that content type, with its layout in place.
    void field(uint hint, uint purpose);
    // The whole screen, saved as artefactDir()/name when a name is given.
    QImage screen(const QString &name = QString());
    // Waits until the screen inside `area` differs from `before`.
    bool redrawn(const QRect &area, const QImage &before, int timeoutMs = 5000);
    void tapKey(const KeyMap &keys, const QString &name);
    // Taps the keys by name and returns what the field was sent.
    QStringList typeKeys(const KeyMap &keys, const QStringList &names);
    // The language key's list, open.
    void openLanguageList(const KeyMap &keys);

    PrivateSystemBus bus;
    StandInService standIn;
    TestCompositor compositor;
    KeyboardProcess *keyboard = nullptr;
    QImage letters; // the screen with a plain field's layout
};

void TestTyping::initTestCase()
{
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(standIn.start({{layoutKey, QStringLiteral("en_US")},
                           {activeLayoutsKey, layouts.join(QLatin1Char(','))}},
                          QStringLiteral(R"({"video":{"inches":10}})")));
    QVERIFY(compositor.start(QSize(800, 480)));
    keyboard = new KeyboardProcess(&compositor, this);
    keyboard->setKeyMap(keysFor());
    QVERIFY2(keyboard->keyMap().isValid(), qPrintable(keyboard->keyMap().errorString()));
    QVERIFY(keyboard->start());

    // The first field brings the service's settings in: every layout offered.
    QVERIFY(keyboard->show());
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Active locales:  \\(\"en_US\", \"de_DE\", \"it_IT\"\\)")), 10000));
    QVERIFY(keyboard->hide());
    qInfo().noquote() << "screenshots go to" << artefactDir();
}

void TestTyping::cleanupTestCase()
{
    delete keyboard;
    keyboard = nullptr;
    compositor.stop();
    standIn.stop();
    bus.stop();
}

void TestTyping::init()
{
    compositor.clearEvents();
    standIn.takeCalls();
}

void TestTyping::cleanup()
{
    if (QTest::currentTestFailed())
        keyboard->printLog();
    compositor.command(QStringLiteral("touch_up"));
    if (!compositor.windows().filter(QStringLiteral("tovi_keyboard")).isEmpty())
        keyboard->hide();
}

void TestTyping::field(uint hint, uint purpose)
{
    QVERIFY(keyboard->show());
    QVERIFY(compositor.command(QStringLiteral("content_type %1 %2").arg(hint).arg(purpose)));
    if (hint != 0 || purpose != 0) {
        QVERIFY(keyboard->waitForLog(QRegularExpression(
            QStringLiteral("Content type: hint %1 purpose %2 -> ").arg(hint).arg(purpose))));
    }
    // The new layout is laid out and drawn with the next frames.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
}

QImage TestTyping::screen(const QString &name)
{
    const QString path = name.isEmpty()
                             ? QDir(compositor.runtimeDir()).filePath(QStringLiteral("screen.png"))
                             : QDir(artefactDir()).filePath(name);
    if (!compositor.saveScreenshot(path))
        return QImage();
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

bool TestTyping::redrawn(const QRect &area, const QImage &before, int timeoutMs)
{
    const QImage old = before.copy(area);
    return QTest::qWaitFor([&] { return screen().copy(area) != old; }, timeoutMs);
}

void TestTyping::tapKey(const KeyMap &keys, const QString &name)
{
    QVERIFY2(keys.contains(name), qPrintable(name));
    QVERIFY2(keys.isEnabled(name), qPrintable(name));
    QVERIFY(keyboard->tap(keys.centre(name)));
}

QStringList TestTyping::typeKeys(const KeyMap &keys, const QStringList &names)
{
    QStringList sent;
    for (const QString &name : names) {
        QString committed;
        if (!keys.contains(name) || !keyboard->typeAt(keys.centre(name), &committed)) {
            qWarning() << "no text from key" << name;
            break;
        }
        sent << committed;
    }
    return sent;
}

void TestTyping::openLanguageList(const KeyMap &keys)
{
    // The list opens on the release, above the key, over other keys.
    const QImage before = screen();
    tapKey(keys, QStringLiteral("language"));
    QVERIFY(redrawn(pixels(keys.rect(QStringLiteral("language:de_DE"))), before));
    QVERIFY(compositor.command(QStringLiteral("sync")));
}

void TestTyping::shiftTypesOneCapital()
{
    const KeyMap keys = keysFor();
    field(0, 0);
    tapKey(keys, QStringLiteral("shift"));
    QCOMPARE(typeKeys(keys, {"a", "b"}), QStringList({"A", "b"}));
    // The right-hand Shift too.
    tapKey(keys, QStringLiteral("shift#2"));
    QCOMPARE(typeKeys(keys, {"c", "d"}), QStringList({"C", "d"}));
    screen(QStringLiteral("shift.png"));
}

void TestTyping::capsLockKeepsCapitalsUntilTheNextField()
{
    const KeyMap keys = keysFor();
    field(0, 0);
    // A double tap locks.
    tapKey(keys, QStringLiteral("shift"));
    tapKey(keys, QStringLiteral("shift"));
    QCOMPARE(typeKeys(keys, {"a", "b", "space", "c"}), QStringList({"A", "B", " ", "C"}));
    screen(QStringLiteral("caps-lock.png"));
    QVERIFY(keyboard->hide());

    field(0, 0);
    QCOMPARE(typeKeys(keys, {"a"}), QStringList({"a"}));
}

void TestTyping::layoutForEachKindOfField_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    // Whether the keyboard looks different from a plain field's.
    QTest::addColumn<bool>("differs");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("digits") << 0u << 2u << true << QStringList{"7", "0"} << QStringList{"7", "0"};
    QTest::newRow("number") << 0u << 3u << true << QStringList{"-", "1", ".", "5"}
                            << QStringList{"-", "1", ".", "5"};
    QTest::newRow("phone") << 0u << 4u << true << QStringList{"*", "0"} << QStringList{"*", "0"};
    // Addresses: what they are written with on the letters page, in place
    // of the apostrophe and the smiley.
    QTest::newRow("email") << 0u << 6u << true << QStringList{"o", "@", "_", "."}
                           << QStringList{"o", "@", "_", "."};
    QTest::newRow("url") << 0u << 5u << true << QStringList{"h", ":", "/", "."}
                         << QStringList{"h", ":", "/", "."};
    QTest::newRow("password") << 0xc0u << 8u << false << QStringList{"p", "w"} << QStringList{"p", "w"};
    // Caps Lock on: capitals on the keys, the Shift key lit.
    QTest::newRow("uppercase") << 0x10u << 0u << true << QStringList{"a", "b"} << QStringList{"A", "B"};
    QTest::newRow("lowercase") << 0x8u << 0u << false << QStringList{"a"} << QStringList{"a"};
    QTest::newRow("latin") << 0x100u << 0u << false << QStringList{"a"} << QStringList{"a"};
    // A field that starts empty (no text reported yet).
    QTest::newRow("automatic capitals") << 0x4u << 0u << true << QStringList{"h", "i"}
                                        << QStringList{"H", "i"};
    QTest::newRow("no content type") << 0u << 0u << false << QStringList{"a"} << QStringList{"a"};
}

void TestTyping::layoutForEachKindOfField()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(bool, differs);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, sent);

    if (letters.isNull()) {
        field(0, 0);
        letters = screen(QStringLiteral("layout-normal.png"));
        QVERIFY(!letters.isNull());
        QVERIFY(keyboard->hide());
    }

    const KeyMap map = keysFor(hint, purpose);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    field(hint, purpose);
    const QImage plain = strip(letters, map);
    if (differs)
        QVERIFY(QTest::qWaitFor([&] { return strip(screen(), map) != plain; }, 5000));
    const QImage shown = screen(QStringLiteral("layout-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QCOMPARE(strip(shown, map) != plain, differs);

    QStringList typed;
    for (const QString &key : keys) {
        if (key.endsWith(QLatin1String("symbols"))) {
            // Another page of keys: tap, and wait for it to be drawn.
            const QImage before = screen();
            tapKey(map, key);
            QVERIFY(redrawn(pixels(map.keyboard()), before));
            QVERIFY(compositor.command(QStringLiteral("sync")));
            continue;
        }
        typed << typeKeys(map, {key});
    }
    QCOMPARE(typed, sent);
}

void TestTyping::backToANormalFieldGivesTheOriginalLayout_data()
{
    QTest::addColumn<uint>("purpose");

    QTest::newRow("from the digits pad") << 2u;
    // The same letters page: the address keys go back to the text's.
    QTest::newRow("from an email address") << 6u;
    QTest::newRow("from a URL") << 5u;
}

void TestTyping::backToANormalFieldGivesTheOriginalLayout()
{
    QFETCH(uint, purpose);
    const KeyMap keys = keysFor();
    field(0, 0);
    const QImage original = strip(screen(), keys);

    // Within one field: the client changes its content type and back.
    QVERIFY(compositor.command(QStringLiteral("content_type 0 %1").arg(purpose)));
    QVERIFY(QTest::qWaitFor([&] { return strip(screen(), keys) != original; }, 5000));
    QVERIFY(compositor.command(QStringLiteral("content_type 0 0")));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Content type: hint 0 purpose 0 -> letters"))));
    QTRY_VERIFY(strip(screen(), keys) == original);
    QCOMPARE(typeKeys(keys, {"q", "'"}), QStringList({"q", "'"}));
    QVERIFY(keyboard->hide());

    // A password field, then a new field that says nothing about itself.
    field(0xc0, 8);
    QVERIFY(keyboard->hide());
    QVERIFY(keyboard->show());
    QTRY_VERIFY(strip(screen(), keys) == original);
    screen(QStringLiteral("layout-normal-again.png"));
    QCOMPARE(typeKeys(keys, {"z"}), QStringList({"z"}));
}

void TestTyping::noKeyPreviewOverHiddenText_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<bool>("preview");

    QTest::newRow("letters") << 0u << 0u << true;
    QTest::newRow("password") << 0xc0u << 8u << false;
    QTest::newRow("hidden text") << 0x40u << 0u << false;
    QTest::newRow("sensitive data") << 0x80u << 0u << false;
}

void TestTyping::noKeyPreviewOverHiddenText()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(bool, preview);

    const KeyMap keys = keysFor(hint, purpose);
    field(hint, purpose);
    // A top-row key: its preview would rise above the keyboard.
    const QRect key = pixels(keys.rect(QStringLiteral("w")));
    const QRect above = key.translated(0, -key.height() - 2);
    const QImage before = screen();

    const QPointF at = keys.centre(QStringLiteral("w"));
    QVERIFY(compositor.command(QStringLiteral("touch_down %1 %2").arg(at.x()).arg(at.y())));
    // The key is drawn pressed: whatever the press shows is on screen now.
    QVERIFY(redrawn(key, before));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    const QImage held = screen(QStringLiteral("held-key-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    QCOMPARE(held.copy(above) != before.copy(above), preview);

    QVERIFY(compositor.command(QStringLiteral("touch_up")));
    QStringList args;
    QVERIFY(compositor.waitForEvent(QStringLiteral("commit_string"), &args));
    QCOMPARE(args.value(1), QStringLiteral("w"));
}

void TestTyping::hiddenTextStaysOutOfTheLog()
{
    const KeyMap keys = keysFor(0xc0, 8);
    field(0xc0, 8);
    const int from = keyboard->log().size();
    const QStringList secret{"x", "q", "z", "j", "v"};
    QCOMPARE(typeKeys(keys, secret), secret);
    tapKey(keys, QStringLiteral("backspace"));
    QVERIFY(compositor.waitForEvent(QStringLiteral("delete_surrounding_text")));
    QVERIFY(keyboard->hide());

    // Nothing logged while it was typed holds the text or any of its letters.
    const QStringList written = keyboard->log().mid(from);
    QVERIFY(!written.isEmpty());
    const QRegularExpression words(QStringLiteral("[^A-Za-z0-9]+"));
    for (const QString &line : written) {
        QVERIFY2(!line.contains(secret.join(QString())), qPrintable(line));
        for (const QString &word : line.split(words, Qt::SkipEmptyParts))
            QVERIFY2(!secret.contains(word, Qt::CaseInsensitive), qPrintable(line));
    }
}

void TestTyping::nextFieldStartsOnTheLetters()
{
    const KeyMap keys = keysFor();
    field(0, 0);
    const QImage before = screen();
    tapKey(keys, QStringLiteral("symbols"));
    QVERIFY(redrawn(pixels(keys.keyboard()), before));
    QVERIFY(keyboard->hide());

    // Started over while hidden: the next field's first frame already has
    // the letters.
    QVERIFY(keyboard->show());
    QCOMPARE(typeKeys(keys, {"a"}), QStringList({"a"}));
}

void TestTyping::languageListInLetterLayouts_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");

    QTest::newRow("password") << 0xc0u << 8u;
    QTest::newRow("email") << 0u << 6u;
}

void TestTyping::languageListInLetterLayouts()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);

    const KeyMap keys = keysFor(hint, purpose);
    field(hint, purpose);
    openLanguageList(keys);
    screen(QStringLiteral("language-list-%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
    tapKey(keys, QStringLiteral("language:de_DE"));
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter ") + layoutKey + QStringLiteral(" de_DE"), 10000));

    // German keys now; the way back is written too.
    KeyMap::Options german;
    german.locale = QStringLiteral("de_DE");
    german.locales = layouts;
    german.hint = hint;
    german.purpose = purpose;
    const KeyMap germanKeys = KeyMap::load(german);
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QCOMPARE(typeKeys(germanKeys, {"ü"}), QStringList({"ü"}));
    openLanguageList(germanKeys);
    tapKey(germanKeys, QStringLiteral("language:en_US"));
    QVERIFY(standIn.waitForLine(QStringLiteral("call setSystemParameter ") + layoutKey + QStringLiteral(" en_US"), 10000));
}

void TestTyping::padsWriteNoLayoutBack()
{
    // Pads are kinds of field, not languages: nothing is written for them,
    // going in or coming back to the letters.
    for (uint purpose : {2u, 3u, 4u}) {
        const KeyMap keys = keysFor(0, purpose);
        field(0, purpose);
        QCOMPARE(typeKeys(keys, {"1"}), QStringList({"1"}));
        QVERIFY(keyboard->hide());
    }
    field(0, 0);
    QCOMPARE(typeKeys(keysFor(), {"a"}), QStringList({"a"}));
    QVERIFY(keyboard->hide());
    QVERIFY(!QTest::qWaitFor([this] { return !standIn.takeCalls(QStringLiteral("setSystemParameter")).isEmpty(); },
                             500));
}

void TestTyping::backspaceRepeatsWhileHeld()
{
    const KeyMap keys = keysFor();
    field(0, 0);
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    QVERIFY(compositor.command(QStringLiteral("surrounding_text %1 40 40").arg(text)));

    const QPointF at = keys.centre(QStringLiteral("backspace"));
    QVERIFY(compositor.command(QStringLiteral("touch_down %1 %2").arg(at.x()).arg(at.y())));
    // Held down, it goes on deleting one character at a time.
    QStringList deleted;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(compositor.waitForEvent(QStringLiteral("delete_surrounding_text"), &deleted, 5000));
        QCOMPARE(deleted, QStringList({"-1", "1"}));
    }
    QVERIFY(compositor.command(QStringLiteral("touch_up")));

    // Let go, it stops: a few repeats may have been on their way.
    QVERIFY(compositor.command(QStringLiteral("sync")));
    const int late = compositor.takeEvents(QStringLiteral("delete_surrounding_text")).size();
    QVERIFY(!compositor.waitForEvent(QStringLiteral("delete_surrounding_text"), nullptr, 300));
    QVERIFY2(late < 10, qPrintable(QString::number(late)));
    compositor.clearEvents();
    QCOMPARE(typeKeys(keys, {"x"}), QStringList({"x"}));
}

void TestTyping::numberFieldOfARealClient()
{
    // weston-editor's second entry, "Numeric", asks for purpose 3 (number).
    QProcess editor;
    editor.setProcessEnvironment(compositor.clientEnvironment());
    editor.start(QStringLiteral("weston-editor"), QStringList());
    QVERIFY(editor.waitForStarted());
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), nullptr, 10000));
    QVERIFY(compositor.command(QStringLiteral("click 300 200")));
    QStringList contentType;
    QVERIFY(compositor.waitForEvent(QStringLiteral("ti_set_content_type"), &contentType));
    QCOMPARE(contentType.value(1), QStringLiteral("3"));
    QVERIFY(compositor.waitForEvent(QStringLiteral("map"), nullptr, 10000));
    QVERIFY(keyboard->waitForLog(QRegularExpression(QStringLiteral("Content type: hint 0 purpose 3 -> numbers pad"))));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    QVERIFY(compositor.command(QStringLiteral("sync")));
    screen(QStringLiteral("numeric-entry.png"));

    const KeyMap keys = keysFor(0, 3);
    const QStringList number{"-", "1", "2", ".", "5"};
    for (const QString &key : number) {
        tapKey(keys, key);
        QStringList args;
        QVERIFY(compositor.waitForEvent(QStringLiteral("ti_commit_string"), &args));
        QCOMPARE(args.value(1), key);
    }
    // The editor reports what it holds now.
    QStringList surrounding;
    while (compositor.waitForEvent(QStringLiteral("ti_set_surrounding_text"), &surrounding)
           && !surrounding.value(0).contains(QLatin1String("-12.5"))) {
    }
    QVERIFY2(surrounding.value(0).endsWith(QLatin1String("-12.5")), qPrintable(surrounding.join(' ')));

    editor.terminate();
    QVERIFY(editor.waitForFinished(5000));
    QVERIFY(compositor.waitForEvent(QStringLiteral("unmap"), nullptr, 10000));
}

QTEST_GUILESS_MAIN(TestTyping)
#include "tst_typing.moc"
