/*
 * Data-driven tests check how ToviKeyboardField turns a content hint and purpose into Qt
 * input-method hints, a sensitive flag, caps lock, automatic capitals and a layout description,
 * and how SurroundingText decides that a letter starts a sentence. Every slot works on the one
 * shared field member, which init() clears first. Signal counts come from QSignalSpy objects
 * created after any setup, so only the call under test is counted.
 */
#include "surroundingtext.h"
#include "tovikeyboardfield.h"

#include <QSignalSpy>
#include <QtTest>

// What the keyboard makes of a field's content type, and when a letter
// starts a sentence.
class TestToviKeyboardField : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void contentType_data();
    void contentType();
    void repeatedContentTypeIsNoChange();
    void newFieldIsAnnouncedAndResetsEverything();
    void sentenceStart_data();
    void sentenceStart();

private:
    // One field serves every test function and data row; its state would carry over if init() did
    // not clear it.
    ToviKeyboardField field;
};

void TestToviKeyboardField::init()
{
    // Puts hint and purpose back to 0 and the sentence start back to true, as
    // newFieldIsAnnouncedAndResetsEverything checks, so each row starts from the same field.
    field.clear();
}

void TestToviKeyboardField::contentType_data()
{
    QTest::addColumn<uint>("hint");
    QTest::addColumn<uint>("purpose");
    QTest::addColumn<uint>("imHints");
    QTest::addColumn<bool>("sensitive");
    QTest::addColumn<bool>("capsLock");
    QTest::addColumn<bool>("autoCapitalization");
    QTest::addColumn<QString>("description");

    // Qt Virtual Keyboard's own automatic capitals are always off: they read
    // the hidden helper's text, not the field's.
    const uint base = Qt::ImhNoAutoUppercase;
    // The full set a password or PIN row expects. The hidden text hint 0x40 alone gives only
    // ImhHiddenText and ImhNoPredictiveText, and the sensitive data hint 0x80 alone gives only
    // ImhSensitiveData and ImhNoPredictiveText.
    const uint hidden = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;

    QTest::newRow("none") << 0u << 0u << base << false << false << false << "letters";
    QTest::newRow("digits") << 0u << 2u << uint(base | Qt::ImhDigitsOnly) << false << false << false
                            << "digits pad";
    QTest::newRow("number") << 0u << 3u << uint(base | Qt::ImhFormattedNumbersOnly) << false << false
                            << false << "numbers pad";
    QTest::newRow("phone") << 0u << 4u << uint(base | Qt::ImhDialableCharactersOnly) << false << false
                           << false << "dial pad";
    QTest::newRow("url") << 0u << 5u << uint(base | Qt::ImhUrlCharactersOnly) << false << false << false
                         << "letters, url";
    QTest::newRow("email") << 0u << 6u << uint(base | Qt::ImhEmailCharactersOnly) << false << false
                           << false << "letters, email";
    QTest::newRow("password purpose") << 0u << 8u << uint(base | hidden) << true << false << false
                                      << "letters, hidden text";
    // 0xc0 is 0x40 and 0x80 together, so it ends in the same hints as purpose 8.
    QTest::newRow("password hint") << 0xc0u << 0u << uint(base | hidden) << true << false << false
                                   << "letters, hidden text";
    QTest::newRow("hidden text") << 0x40u << 0u
                                 << uint(base | Qt::ImhHiddenText | Qt::ImhNoPredictiveText) << true
                                 << false << false << "letters, hidden text";
    QTest::newRow("sensitive data") << 0x80u << 0u
                                    << uint(base | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText)
                                    << true << false << false << "letters, hidden text";
    QTest::newRow("uppercase") << 0x10u << 0u << uint(base | Qt::ImhPreferUppercase) << false << true
                               << false << "letters, caps lock";
    QTest::newRow("lowercase") << 0x8u << 0u << uint(base | Qt::ImhPreferLowercase) << false << false
                               << false << "letters, lowercase";
    // 0x18 is uppercase 0x10 with lowercase 0x8. The two cancel out, leaving no preferred case and
    // no caps lock.
    QTest::newRow("both cases: neither") << 0x18u << 0u << base << false << false << false << "letters";
    QTest::newRow("latin") << 0x100u << 0u << uint(base | Qt::ImhLatinOnly) << false << false << false
                           << "letters, latin";
    QTest::newRow("auto capitalization") << 0x4u << 0u << base << false << false << true
                                         << "letters, automatic capitals";
    // 0x7 contains 0x4, so automatic capitals are on just as with 0x4 alone.
    QTest::newRow("default hint (completion, correction, capitals)")
        << 0x7u << 0u << base << false << false << true << "letters, automatic capitals";
    QTest::newRow("capitals not in an email address") << 0x4u << 6u << uint(base | Qt::ImhEmailCharactersOnly)
                                                      << false << false << false << "letters, email";
    QTest::newRow("capitals not in a password") << 0x4u << 8u << uint(base | hidden) << true << false
                                                << false << "letters, hidden text";
    // 0xc is lowercase 0x8 with capitals 0x4; lowercase wins and automatic capitals stay off.
    QTest::newRow("capitals not in a lowercase field") << 0xcu << 0u << uint(base | Qt::ImhPreferLowercase)
                                                       << false << false << false << "letters, lowercase";
    QTest::newRow("capitals not on a pad") << 0x4u << 2u << uint(base | Qt::ImhDigitsOnly) << false
                                           << false << false << "digits pad";
    // ImhPreferUppercase still reaches Qt, but caps lock stays off on a pad.
    QTest::newRow("caps lock not on a pad") << 0x10u << 3u
                                            << uint(base | Qt::ImhFormattedNumbersOnly | Qt::ImhPreferUppercase)
                                            << false << false << false << "numbers pad";
    QTest::newRow("a PIN: digits, hidden") << 0xc0u << 2u << uint(base | Qt::ImhDigitsOnly | hidden)
                                           << true << false << false << "digits pad, hidden text";
    QTest::newRow("name: letters as they are") << 0u << 7u << base << false << false << false << "letters";
    QTest::newRow("date: letters as they are") << 0u << 9u << base << false << false << false << "letters";
    QTest::newRow("terminal: letters as they are") << 0u << 12u << base << false << false << false << "letters";
    // Unknown purposes and hint bits fall back to plain letters with only the base hint.
    QTest::newRow("unknown purpose") << 0u << 1000u << base << false << false << false << "letters";
    QTest::newRow("unknown hint bits") << 0xfff00000u << 0u << base << false << false << false << "letters";
}

void TestToviKeyboardField::contentType()
{
    QFETCH(uint, hint);
    QFETCH(uint, purpose);
    QFETCH(uint, imHints);
    QFETCH(bool, sensitive);
    QFETCH(bool, capsLock);
    QFETCH(bool, autoCapitalization);
    QFETCH(QString, description);

    // Only the derived values are compared here; the return value is covered by
    // repeatedContentTypeIsNoChange.
    field.setContentType(hint, purpose);
    QCOMPARE(uint(field.inputMethodHints()), imHints);
    QCOMPARE(field.isSensitive(), sensitive);
    QCOMPARE(field.capsLock(), capsLock);
    QCOMPARE(field.autoCapitalization(), autoCapitalization);
    QCOMPARE(field.description(), description);
    // The layout is the description's first word without its comma: "letters, url" gives
    // "letters", and "digits pad" gives "digits".
    QCOMPARE(field.layout(), description.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')));
    // QML reads the same through the properties.
    QCOMPARE(field.property("inputMethodHints").toUInt(), imHints);
    QCOMPARE(field.property("sensitive").toBool(), sensitive);
}

void TestToviKeyboardField::repeatedContentTypeIsNoChange()
{
    QSignalSpy changed(&field, &ToviKeyboardField::contentTypeChanged);
    // The cleared type is 0, 0, so this first call is a change: it returns true and emits once.
    QVERIFY(field.setContentType(0x10, 0));
    QCOMPARE(changed.count(), 1);
    // Clients send it again with every state they commit: no reset of what
    // the operator did in between.
    QSignalSpy newField(&field, &ToviKeyboardField::newField);
    // An identical hint and purpose return false and emit nothing; a change of the purpose alone,
    // 0 to 3, counts as a change. No call here announces a new field.
    QVERIFY(!field.setContentType(0x10, 0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(field.setContentType(0x10, 3));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(newField.count(), 0);
}

void TestToviKeyboardField::newFieldIsAnnouncedAndResetsEverything()
{
    // The field is first moved off every default, so clear() has something to reset; the spies
    // start after this setup.
    field.setContentType(0xc0, 8);
    field.setAtSentenceStart(false);
    QSignalSpy changed(&field, &ToviKeyboardField::contentTypeChanged);
    QSignalSpy sentence(&field, &ToviKeyboardField::atSentenceStartChanged);
    QSignalSpy newField(&field, &ToviKeyboardField::newField);

    // One clear() emits each of the three signals once.
    field.clear();
    QCOMPARE(newField.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(sentence.count(), 1);
    QCOMPARE(field.contentHint(), 0u);
    QCOMPARE(field.contentPurpose(), 0u);
    QVERIFY(!field.isSensitive());
    QVERIFY(field.atSentenceStart());

    // A second new field of the same kind is still a new field.
    field.clear();
    // A second clear() emits newField and contentTypeChanged again although nothing differs, but
    // not atSentenceStartChanged, because the sentence start is already true.
    QCOMPARE(newField.count(), 2);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(sentence.count(), 1);
}

void TestToviKeyboardField::sentenceStart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("start");
    // The same where the copy is not known to begin where the field's text
    // does: a field that never told its text may hold some before it.
    QTest::addColumn<bool>("startUnheard");

    // With nothing known, the start of the field's text counts only if the copy is known to begin
    // there, so the second column is false.
    QTest::newRow("nothing known") << QByteArray() << 0 << true << false;
    QTest::newRow("start of the text") << QByteArray("Hello") << 0 << true << false;
    // Whitespace alone before the cursor still counts as the text's start, which the unheard
    // column does not accept.
    QTest::newRow("only spaces before") << QByteArray("  \t\nHello") << 4 << true << false;
    QTest::newRow("in a word") << QByteArray("Hello") << 3 << false << false;
    QTest::newRow("after a word and a space") << QByteArray("Hello ") << 6 << false << false;
    // A sentence ends with terminal punctuation followed by at least one whitespace character; the
    // punctuation alone, as in "3.", is not enough.
    QTest::newRow("after a full stop and a space") << QByteArray("Hello. ") << 7 << true << true;
    QTest::newRow("after ! and a space") << QByteArray("Stop! ") << 6 << true << true;
    QTest::newRow("after ? and two spaces") << QByteArray("Why?  ") << 6 << true << true;
    QTest::newRow("after a full stop and a new line") << QByteArray("Done.\n") << 6 << true << true;
    QTest::newRow("right after a full stop: 3.5, e.g.") << QByteArray("3.") << 2 << false << false;
    QTest::newRow("new line without a full stop") << QByteArray("Line\n") << 5 << false << false;
    QTest::newRow("after a comma and a space") << QByteArray("Well, ") << 6 << false << false;
    QTest::newRow("after an inverted question mark") << QByteArray("\xc2\xbf ") << 3 << true << true;
    QTest::newRow("non-ASCII letter, then a space") << QByteArray("Caf\xc3\xa9 ") << 6 << false << false;
    // Per the row name, the bytes before the cursor end in a no-break space, which does not count
    // as the whitespace after a full stop.
    QTest::newRow("no-break space is no white space") << QByteArray("Hi.\xc2\xa0") << 5 << false << false;
    // The cursor is a byte offset: 5 falls after "One. ", so the text after it does not matter.
    QTest::newRow("cursor inside the text") << QByteArray("One. two") << 5 << true << true;
    // A cursor past the end is taken as the end of the 5-byte text.
    QTest::newRow("cursor past the end") << QByteArray("End. ") << 99 << true << true;
    QTest::newRow("only continuation bytes") << QByteArray("\x80\x80 ") << 3 << false << false;
    // A leading space is still the start of the text, but it is not a sentence end.
    QTest::newRow("a space typed first") << QByteArray(" ") << 1 << true << false;
}

void TestToviKeyboardField::sentenceStart()
{
    QFETCH(QByteArray, text);
    QFETCH(int, cursor);
    QFETCH(bool, start);
    QFETCH(bool, startUnheard);

    SurroundingText copy;
    // The text goes in as a C string with its cursor in bytes. For the empty QByteArray row,
    // constData() still gives a terminated empty string.
    copy.set(text.constData(), uint32_t(cursor));
    QCOMPARE(copy.atSentenceStart(), start);
    // false: the copy is not known to begin where the field's text does, so only punctuation
    // before the cursor can start a sentence.
    QCOMPARE(copy.atSentenceStart(false), startUnheard);
}

// No application object is created; the tests use only direct signal connections, which fire
// without an event loop.
QTEST_APPLESS_MAIN(TestToviKeyboardField)
#include "tst_tovikeyboardfield.moc"
