// What the input-method v2 link turns into the keyboard's own terms: the
// text-input v3 content types, and the keys of its virtual keyboard.

#include "inputmethodv2link.h"
#include "virtualkeyboarddevice.h"

#include <QtTest>

#include <xkbcommon/xkbcommon.h>

class TestInputMethodV2Link : public QObject
{
    Q_OBJECT

private slots:
    void contentType_data();
    void contentType();
    void keyCodes_data();
    void keyCodes();
    void characterKeymap_data();
    void characterKeymap();
    void missingGlobals_data();
    void missingGlobals();
};

void TestInputMethodV2Link::contentType_data()
{
    QTest::addColumn<uint>("v3Hint");
    QTest::addColumn<uint>("v3Purpose");
    QTest::addColumn<uint>("v1Hint");
    QTest::addColumn<uint>("v1Purpose");

    QTest::newRow("normal") << 0u << 0u << 0u << 0u;
    // Hint bits are the same in both revisions.
    QTest::newRow("capitals, hidden, latin") << 0x1c4u << 0u << 0x1c4u << 0u;
    QTest::newRow("digits") << 0u << 2u << 0u << 2u;
    QTest::newRow("number") << 0u << 3u << 0u << 3u;
    QTest::newRow("phone") << 0u << 4u << 0u << 4u;
    QTest::newRow("url") << 0u << 5u << 0u << 5u;
    QTest::newRow("email") << 0u << 6u << 0u << 6u;
    QTest::newRow("password") << 0x80u << 8u << 0x80u << 8u;
    // v1 has no PIN: digits, and private.
    QTest::newRow("pin") << 0u << 9u << 0x40u << 2u;
    QTest::newRow("pin, sensitive") << 0x80u << 9u << 0xc0u << 2u;
    // v3 put PIN before these; v1 numbers them one lower.
    QTest::newRow("date") << 0u << 10u << 0u << 9u;
    QTest::newRow("time") << 0u << 11u << 0u << 10u;
    QTest::newRow("datetime") << 0u << 12u << 0u << 11u;
    QTest::newRow("terminal") << 0u << 13u << 0u << 12u;
    QTest::newRow("purpose of a later revision") << 0u << 14u << 0u << 0u;
    QTest::newRow("largest purpose") << 0u << 0xffffffffu << 0u << 0u;
}

void TestInputMethodV2Link::contentType()
{
    QFETCH(uint, v3Hint);
    QFETCH(uint, v3Purpose);
    QFETCH(uint, v1Hint);
    QFETCH(uint, v1Purpose);
    const InputMethodV2Link::ContentType v1 = InputMethodV2Link::v1ContentType(v3Hint, v3Purpose);
    QCOMPARE(v1.hint, v1Hint);
    QCOMPARE(v1.purpose, v1Purpose);
}

void TestInputMethodV2Link::keyCodes_data()
{
    QTest::addColumn<uint>("sym");
    QTest::addColumn<uint>("code");

    // The keys the keyboard sends as keys, at a PC keyboard's places
    // (Linux input event codes).
    QTest::newRow("BackSpace") << 0xff08u << 14u;
    QTest::newRow("Tab") << 0xff09u << 15u;
    QTest::newRow("Return") << 0xff0du << 28u;
    QTest::newRow("Left") << 0xff51u << 105u;
    QTest::newRow("Up") << 0xff52u << 103u;
    QTest::newRow("Right") << 0xff53u << 106u;
    QTest::newRow("Down") << 0xff54u << 108u;
    // Text never goes as keys: the keymap has no letters.
    QTest::newRow("a") << 0x61u << 0u;
    QTest::newRow("no symbol") << 0u << 0u;
}

void TestInputMethodV2Link::keyCodes()
{
    QFETCH(uint, sym);
    QFETCH(uint, code);
    QCOMPARE(VirtualKeyboardDevice::keyCodeFor(sym), code);
    // What the compositor gets is the keymap those codes come from.
    QVERIFY(VirtualKeyboardDevice::keymapText().startsWith("xkb_keymap {"));
}

void TestInputMethodV2Link::characterKeymap_data()
{
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QByteArray>("symbol");

    QTest::newRow("letter") << "h" << QByteArray("h");
    QTest::newRow("capital") << "H" << QByteArray("H");
    QTest::newRow("umlaut") << "ü" << QByteArray("udiaeresis");
    QTest::newRow("accent") << "è" << QByteArray("egrave");
    QTest::newRow("at sign") << "@" << QByteArray("at");
    QTest::newRow("beyond Latin-1") << "€" << QByteArray("EuroSign");
    QTest::newRow("no keysym name") << "ǂ" << QByteArray("U01C2");
}

void TestInputMethodV2Link::characterKeymap()
{
    // Typing where no field is active sends characters as keys: each has
    // a key of its own besides the keys sent as keys, which keep their
    // places, within the keycodes X clients can read.
    QFETCH(QString, characters);
    QFETCH(QByteArray, symbol);
    QVector<uint32_t> syms;
    for (const uint c : characters.toUcs4())
        syms << xkb_utf32_to_keysym(c);
    QVector<uint32_t> codes;
    const QByteArray keymap = VirtualKeyboardDevice::keymapText(syms, &codes);
    QVERIFY(!keymap.isEmpty());
    QCOMPARE(codes.size(), syms.size());
    QVERIFY(codes.first() >= 9 && codes.first() <= 255);
    QVERIFY(keymap.contains("[ " + symbol + " ]") || keymap.contains(" " + symbol + " ]"));
    QVERIFY(keymap.contains("BackSpace"));
    // X clients take a keymap only with the canonical types.
    for (const char *type : {"ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD"})
        QVERIFY2(keymap.contains(type), type);
    QCOMPARE(VirtualKeyboardDevice::keyCodeFor(0xff08), 14u);

    // A full keymap: every keycode up to 255 has a character.
    QVector<uint32_t> full;
    for (int i = 0; i < VirtualKeyboardDevice::roomForCharacters(); ++i)
        full << xkb_utf32_to_keysym(0x100 + uint(i));
    QVERIFY(!VirtualKeyboardDevice::keymapText(full, &codes).isEmpty());
    QCOMPARE(codes.last(), 255u);
}

void TestInputMethodV2Link::missingGlobals_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("missing");

    const QString manager = QStringLiteral("zwp_input_method_manager_v2");
    const QString keyboards = QStringLiteral("zwp_virtual_keyboard_manager_v1");
    const QString seat = QStringLiteral("wl_seat");
    QTest::newRow("all") << QStringList{seat, keyboards, manager} << QStringList();
    QTest::newRow("no virtual keyboard") << QStringList{seat, manager} << QStringList{keyboards};
    QTest::newRow("v1 only") << QStringList{seat, QStringLiteral("zwp_input_method_v1")}
                             << QStringList{manager, keyboards};
    QTest::newRow("nothing") << QStringList() << QStringList{manager, keyboards, seat};
}

void TestInputMethodV2Link::missingGlobals()
{
    QFETCH(QStringList, offered);
    QFETCH(QStringList, missing);
    QVector<InputMethodLink::Global> globals;
    uint32_t name = 1;
    for (const QString &interface : offered)
        globals.append({name++, interface.toLatin1(), 1});
    QCOMPARE(InputMethodV2Link::missingGlobals(globals), missing);
}

QTEST_GUILESS_MAIN(TestInputMethodV2Link)
#include "tst_inputmethodv2link.moc"
