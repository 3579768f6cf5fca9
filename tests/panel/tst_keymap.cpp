// tovi-keymap on the keyboard's own scene: the layout each kind of field
// gets, and key positions that a test can tap.

#include "keymap.h"

#include <QtTest>

// Registering the options struct as a metatype lets QTest carry it in a data column, which
// optionsReadAsWritten_data relies on.
Q_DECLARE_METATYPE(KeyMap::Options)

class TestKeyMap : public QObject
{
    Q_OBJECT

private slots:
    void layoutForContentType_data();
    void layoutForContentType();
    void keysLieInTheKeyboardAndApart_data();
    void keysLieInTheKeyboardAndApart();
    void largeDisplayNarrowsTheKeyboard();
    void languageListAboveLanguageKey();
    void germanLayoutHasItsOwnKeys();
    void restoreHandleInTheKeyboardsPlace_data();
    void restoreHandleInTheKeyboardsPlace();
    void optionsReadAsWritten_data();
    void optionsReadAsWritten();
};

// Each row pairs a hint and a purpose with the layout file the map must load, the keys that must
// be there and enabled, and keys that must not be there at all.
void TestKeyMap::layoutForContentType_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<QString>("layoutFile");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("absent");

    // Names with a colon, such as "symbols:@", are keys on another page; the letter layout must
    // still list them.
    const QStringList letters{"q", "a", "z", "shift", "backspace", "enter", "space", "symbols:@"};
    QTest::newRow("no content type") << 0u << 0u << "main.qml" << letters << QStringList();
    QTest::newRow("digits") << 0u << 2u << "digits.qml"
                            << QStringList{"0", "1", "9", "backspace", "enter"} << QStringList{"q", "shift", "-"};
    QTest::newRow("number") << 0u << 3u << "numbers.qml"
                            << QStringList{"0", "5", "-", ".", "+", "backspace"} << QStringList{"q", "shift"};
    QTest::newRow("phone") << 0u << 4u << "dialpad.qml"
                           << QStringList{"0", "1", "*", "#", "backspace"} << QStringList{"q", "shift", "."};
    QTest::newRow("url") << 0u << 5u << "main.qml" << QStringList{".", "symbols:/", "symbols::"} << QStringList();
    QTest::newRow("email") << 0u << 6u << "main.qml" << QStringList{".", "symbols:@"} << QStringList();
    QTest::newRow("password") << 0u << 8u << "main.qml" << letters << QStringList();
    QTest::newRow("hidden text") << 0x40u << 0u << "main.qml" << letters << QStringList();
    QTest::newRow("uppercase") << 0x10u << 0u << "main.qml" << letters << QStringList();
    QTest::newRow("latin") << 0x100u << 0u << "main.qml" << letters << QStringList();
    QTest::newRow("name: other purposes keep the letters") << 0u << 7u << "main.qml" << letters << QStringList();
    QTest::newRow("date") << 0u << 9u << "main.qml" << letters << QStringList();
    QTest::newRow("unknown purpose") << 0u << 99u << "main.qml" << letters << QStringList();
    // The 0xc0 hint carries the 0x40 bit of the hidden-text row, yet the digits purpose still
    // decides the layout.
    QTest::newRow("digits, hidden: a PIN") << 0xc0u << 2u << "digits.qml"
                                          << QStringList{"0", "9"} << QStringList{"q"};
}

void TestKeyMap::layoutForContentType()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(QString, layoutFile);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, absent);

    KeyMap::Options options;
    options.hint = hint;
    options.purpose = purpose;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    // The slash before the file name stops a file such as "xmain.qml" from passing as "main.qml";
    // only the file name is compared, not its folder.
    QVERIFY2(map.layout().endsWith(QLatin1Char('/') + layoutFile), qPrintable(map.layout()));
    for (const QString &key : keys) {
        QVERIFY2(map.contains(key), qPrintable(key));
        // A key that exists but is disabled cannot be tapped, so it fails here as well.
        QVERIFY2(map.isEnabled(key), qPrintable(key));
    }
    for (const QString &key : absent)
        QVERIFY2(!map.contains(key), qPrintable(key));
}

void TestKeyMap::keysLieInTheKeyboardAndApart_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("large");
    QTest::addColumn<uint>("purpose");

    QTest::newRow("letters, 800x480") << QSize(800, 480) << false << 0u;
    QTest::newRow("letters, 1280x800, large") << QSize(1280, 800) << true << 0u;
    QTest::newRow("numbers, 800x480, large") << QSize(800, 480) << true << 3u;
    QTest::newRow("dial, 1024x600") << QSize(1024, 600) << false << 4u;
}

void TestKeyMap::keysLieInTheKeyboardAndApart()
{
    QFETCH(QSize, screen);
    QFETCH(bool, large);
    QFETCH(uint, purpose);

    KeyMap::Options options;
    options.screen = screen;
    options.largeDisplay = large;
    options.purpose = purpose;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    // The strip sits on the screen's lower edge: for 800x480 its bottom must be 479.
    QCOMPARE(map.keyboard().bottom(), qreal(screen.height() - 1));

    QList<QRectF> seen;
    for (const QString &name : map.names()) {
        // Only names with a colon and more than one character are skipped, so a lone ":" key is
        // still checked.
        if (name.contains(QLatin1Char(':')) && name.size() > 1)
            continue; // another page, or the language list
        const QRectF key = map.rect(name);
        QVERIFY2(map.keyboard().contains(key), qPrintable(name));
        // 20 pixels is the smallest side a key may have.
        QVERIFY2(key.width() >= 20 && key.height() >= 20, qPrintable(name));
        for (const QRectF &other : qAsConst(seen))
            QVERIFY2(!other.intersected(key).isValid() || other.intersected(key).isEmpty(), qPrintable(name));
        seen.append(key);
    }
}

// With no screen set, the map uses an 800-wide screen, as the full keyboard's width shows.
void TestKeyMap::largeDisplayNarrowsTheKeyboard()
{
    KeyMap::Options options;
    options.largeDisplay = true;
    const KeyMap large = KeyMap::load(options);
    QVERIFY2(large.isValid(), qPrintable(large.errorString()));
    // The same numbers that keyboardSpan gives for an 800-wide large display: an indent of 80,
    // leaving 640.
    QCOMPARE(large.keyboard().x(), 80.0);
    QCOMPARE(large.keyboard().width(), 640.0);

    const KeyMap full = KeyMap::load();
    QCOMPARE(full.keyboard().x(), 0.0);
    QCOMPARE(full.keyboard().width(), 800.0);
    // Narrowing shifts every key right by the indent, so q's centre moves right of where it lies
    // on the full keyboard.
    QVERIFY(large.centre(QStringLiteral("q")).x() > full.centre(QStringLiteral("q")).x());
}

void TestKeyMap::languageListAboveLanguageKey()
{
    KeyMap::Options options;
    options.locales = QStringList{"it_IT", "en_US", "de_DE"};
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    QVERIFY(map.isEnabled(QStringLiteral("language")));

    // One entry per language, in the order of their names, above the key.
    const QPointF key = map.centre(QStringLiteral("language"));
    // Starting at 0 means the first entry only needs a positive y. After that, each entry must lie
    // lower than the one before it and still above the key. The locales were passed as it, en, de,
    // so this also checks that the list is sorted.
    qreal previousY = 0;
    for (const QString &locale : QStringList{"de_DE", "en_US", "it_IT"}) {
        const QPointF entry = map.centre(QStringLiteral("language:") + locale);
        QVERIFY2(entry.y() > previousY && entry.y() < key.y(), qPrintable(locale));
        previousY = entry.y();
    }

    // With one language there is nothing to pick.
    const KeyMap single = KeyMap::load();
    // A default load has one language, so the key is there but disabled, and it has no list
    // entries.
    QVERIFY(!single.isEnabled(QStringLiteral("language")));
    QVERIFY(!single.contains(QStringLiteral("language:en_US")));
}

void TestKeyMap::germanLayoutHasItsOwnKeys()
{
    KeyMap::Options options;
    options.locale = QStringLiteral("de_DE");
    options.locales = QStringList{"en_US", "de_DE"};
    const KeyMap german = KeyMap::load(options);
    QVERIFY2(german.isValid(), qPrintable(german.errorString()));
    // The active layout follows options.locale, not the first entry of locales.
    QCOMPARE(german.locale(), QStringLiteral("de_DE"));
    QVERIFY(german.contains(QStringLiteral("ü")));

    // QWERTZ: z in the top row, between t and u, where QWERTY has y.
    const KeyMap english = KeyMap::load();
    const QPointF z = german.centre(QStringLiteral("z"));
    // Sharing y's row with the English map puts z in the top row.
    QCOMPARE(z.y(), english.centre(QStringLiteral("y")).y());
    QVERIFY(german.centre(QStringLiteral("t")).x() < z.x());
    QVERIFY(z.x() < german.centre(QStringLiteral("u")).x());
}

void TestKeyMap::restoreHandleInTheKeyboardsPlace_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("large");

    QTest::newRow("800x480") << QSize(800, 480) << false;
    QTest::newRow("800x480, large") << QSize(800, 480) << true;
    QTest::newRow("1280x800") << QSize(1280, 800) << false;
    QTest::newRow("1920x1080, large") << QSize(1920, 1080) << true;
    QTest::newRow("portrait 480x800") << QSize(480, 800) << false;
}

void TestKeyMap::restoreHandleInTheKeyboardsPlace()
{
    QFETCH(QSize, screen);
    QFETCH(bool, large);

    KeyMap::Options options;
    options.screen = screen;
    options.largeDisplay = large;
    const KeyMap map = KeyMap::load(options);
    QVERIFY2(map.isValid(), qPrintable(map.errorString()));
    const QRectF handle = map.handle();
    // A null or zero-size handle would leave nothing to tap to bring the keyboard back.
    QVERIFY(!handle.isEmpty());

    // On the bottom edge, in the middle, where the keyboard was (also when
    // a large display narrows it).
    QCOMPARE(handle.bottom(), qreal(screen.height() - 1));
    // The handle's centre must be within a pixel of the screen's centre, narrowed keyboard or not;
    // a 1920-wide screen needs a centre between 959 and 961.
    QVERIFY(qAbs(handle.center().x() - screen.width() / 2.0) <= 1);
    // The handle must lie inside the keyboard's rectangle, so it covers no more than the keyboard
    // did.
    QVERIFY(map.keyboard().contains(handle));
    // A fingertip to hit (40 pixels are 11 mm on the smallest panel, a
    // 10-inch 800x480), and little of the application covered.
    QVERIFY2(handle.height() >= 40 && handle.width() >= 2 * handle.height(),
             qPrintable(QStringLiteral("%1x%2").arg(handle.width()).arg(handle.height())));
    // The handle must cover under 2% of the screen: 7680 square pixels on 800x480, which an 80x40
    // handle (3200) passes.
    QVERIFY(handle.width() * handle.height() < 0.02 * screen.width() * screen.height());
}

void TestKeyMap::optionsReadAsWritten_data()
{
    // One column holding a whole Options value, compared field by field through operator==.
    QTest::addColumn<KeyMap::Options>("options");

    KeyMap::Options defaults;
    QTest::newRow("defaults") << defaults;
    KeyMap::Options all;
    all.screen = QSize(1280, 800);
    all.largeDisplay = true;
    all.locale = QStringLiteral("de_DE");
    all.locales = QStringList{"en_US", "de_DE"};
    all.hint = 0xc0;
    all.purpose = 8;
    QTest::newRow("every option") << all;
}

// The tests write the command line that tovi-keymap reads, with the one
// class of options.
void TestKeyMap::optionsReadAsWritten()
{
    QFETCH(KeyMap::Options, options);
    KeyMap::Options read;
    // read starts with a locale neither row uses. If parsing left the locale alone, the defaults
    // row would fail the comparison, so this checks that every field is written.
    read.locale = QStringLiteral("xx_XX");
    QString problem;
    // The tool path goes first, in argv[0]'s place, before the options' own arguments. On failure,
    // problem holds the reason, which is printed.
    QVERIFY2(KeyMapOptions::fromArguments(QStringList{KeyMap::toolPath()} + options.arguments(), &read, &problem),
             qPrintable(problem));
    QVERIFY(read == options);
}

// KeyMap is tested without any window, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestKeyMap)
#include "tst_keymap.moc"
