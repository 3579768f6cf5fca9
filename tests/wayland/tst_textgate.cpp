// The one way out for text: which texts go to the field, cleaned, capped,
// cut and recorded as they are sent.

#include "surroundingtext.h"
#include "textgate.h"

#include <QtTest>

using Source = TextGate::Source;
// Lets TextGate::Source be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Source)

class TestTextGate : public QObject
{
    Q_OBJECT

private slots:
    void admit_data();
    void admit();
    void piecesAreWholeCharacters_data();
    void piecesAreWholeCharacters();
};

void TestTextGate::admit_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QString>("text");
    // The field the text was meant for, the field held and whether the
    // compositor still has it active.
    QTest::addColumn<quint64>("meantFor");
    QTest::addColumn<quint64>("held");
    QTest::addColumn<bool>("active");
    // What goes out, all pieces joined; and the warning logged, if any.
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("warning");

    // An empty warning means no message is expected; admit() only sets up ignoreMessage when one
    // is given.
    const QString none;
    // Each text in the which-field rows is six bytes, hence the 6 in both warnings.
    const QString noField = QStringLiteral("No text field is active: dropped 6 bytes of input");
    const QString fieldGone =
        QStringLiteral("The field the input was meant for is no longer active: dropped 6 bytes of input");

    // Which field.
    QTest::newRow("key, its field active") << Source::Key << "abcdef" << 3ull << 3ull << true << "abcdef" << none;
    // A key is still sent when its own field is held but deactivated; tags and repeats in the same
    // case are dropped.
    QTest::newRow("key, its field deactivated since the press")
        << Source::Key << "abcdef" << 3ull << 3ull << false << "abcdef" << none;
    QTest::newRow("key, another field since the press")
        << Source::Key << "abcdef" << 3ull << 4ull << true << none << fieldGone;
    // meantFor 0 means no field was active at the press, which drops the text even though field 3
    // is active now.
    QTest::newRow("key, pressed while no field was active")
        << Source::Key << "abcdef" << 0ull << 3ull << true << none << noField;
    QTest::newRow("key, no field ever") << Source::Key << "abcdef" << 0ull << 0ull << false << none << noField;
    QTest::newRow("tag, its field active") << Source::Tag << "04A1B2" << 3ull << 3ull << true << "04A1B2" << none;
    QTest::newRow("tag, its field deactivated since the read")
        << Source::Tag << "04A1B2" << 3ull << 3ull << false << none << noField;
    QTest::newRow("tag, another field since the read")
        << Source::Tag << "04A1B2" << 3ull << 4ull << true << none << fieldGone;
    QTest::newRow("tag, read while no field was active")
        << Source::Tag << "04A1B2" << 0ull << 4ull << true << none << noField;
    // A held key's repeats: only while its field is active.
    QTest::newRow("repeat, its field active") << Source::Repeat << "      " << 3ull << 3ull << true << "      "
                                              << none;
    QTest::newRow("repeat, its field deactivated since the press")
        << Source::Repeat << "      " << 3ull << 3ull << false << none << noField;
    QTest::newRow("repeat, another field since the press")
        << Source::Repeat << "      " << 3ull << 4ull << true << none << fieldGone;

    // Cleaning: keys keep everything the wire can carry.
    QTest::newRow("key with a NUL") << Source::Key << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << 1ull
                                    << 1ull << true << "ab" << "Dropped 1 NUL characters from the input";
    // A lone high surrogate cannot be encoded as UTF-8, so the key's text loses it with a warning.
    QTest::newRow("key with a lone surrogate") << Source::Key << QStringLiteral("a") + QChar(0xD800) << 1ull
                                               << 1ull << true << "a"
                                               << "Dropped 1 invalid characters from the input";
    // Keys keep tab and line feed, while a tag loses CR and LF below.
    QTest::newRow("key with a tab and a line feed") << Source::Key << "a\t\nb" << 1ull << 1ull << true << "a\t\nb"
                                                    << none;
    QTest::newRow("key beyond the BMP") << Source::Key << "😀" << 1ull << 1ull << true << "😀" << none;
    // Tags are data, not keystrokes.
    const QString tagDropped =
        QStringLiteral("Dropped %1 control, format, separator or invalid characters from an NFC tag");
    QTest::newRow("tag with CR LF") << Source::Tag << "04\r\nA1" << 1ull << 1ull << true << "04A1"
                                    << tagDropped.arg(2);
    QTest::newRow("tag with line and paragraph separators")
        << Source::Tag << "04\u2028A1\u2029" << 1ull << 1ull << true << "04A1" << tagDropped.arg(2);
    // A surrogate with no partner is invalid and dropped; in the next row the pair is kept whole
    // while the joiner goes.
    QTest::newRow("tag with a lone low surrogate") << Source::Tag << QChar(0xDC01) + QStringLiteral("04") << 1ull
                                                   << 1ull << true << "04" << tagDropped.arg(1);
    QTest::newRow("tag with a pair and a zero-width joiner")
        << Source::Tag << "0\u200d😀" << 1ull << 1ull << true << "0😀" << tagDropped.arg(1);
    QTest::newRow("tag with a NUL") << Source::Tag << QStringLiteral("04") + QChar(0) << 1ull << 1ull << true
                                    << "04" << tagDropped.arg(1);

    // The cap counts the bytes that would be typed.
    const QString longest(TextGate::MaxTagBytes, QLatin1Char('7'));
    QTest::newRow("tag of the largest size") << Source::Tag << longest << 1ull << 1ull << true << longest << none;
    QTest::newRow("tag one byte over")
        << Source::Tag << longest + QLatin1Char('7') << 1ull << 1ull << true << none
        << "An NFC tag's text of 1025 bytes is over the limit of 1024 bytes: dropped";
    // Each é is two bytes in UTF-8, so 513 of them make 1026 bytes though only 513 characters.
    QTest::newRow("tag over the limit in bytes, not in characters")
        << Source::Tag << QString(TextGate::MaxTagBytes / 2 + 1, QChar(0xE9)) << 1ull << 1ull << true << none
        << "An NFC tag's text of 1026 bytes is over the limit of 1024 bytes: dropped";
    // Cleaning comes before the cap: 1026 bytes raw, 1024 once CR and LF are dropped, so it
    // passes.
    QTest::newRow("tag under the limit once cleaned")
        << Source::Tag << longest + QStringLiteral("\r\n") << 1ull << 1ull << true << longest << tagDropped.arg(2);
    // 5000 bytes pass whole, cut into pieces of at most MaxBytesPerRequest.
    QTest::newRow("typed text has no cap") << Source::Key << QString(5000, QLatin1Char('k')) << 1ull << 1ull << true
                                           << QString(5000, QLatin1Char('k')) << none;
}

void TestTextGate::admit()
{
    QFETCH(Source, source);
    QFETCH(QString, text);
    QFETCH(quint64, meantFor);
    QFETCH(quint64, held);
    QFETCH(bool, active);
    QFETCH(QString, sent);
    QFETCH(QString, warning);

    // QTest fails the test if an ignored message is never logged, so each expected warning is also
    // checked to appear.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    SurroundingText copy;
    // The copy holds "[]" with the cursor between the brackets, so whatever admit() records must
    // land inside them.
    copy.set("[]", 1);
    // The braces build the held field and its active flag as the state the text is checked
    // against.
    const QList<QByteArray> pieces = TextGate::admit(source, text, meantFor, {held, active}, &copy);

    QByteArray joined;
    for (const QByteArray &piece : pieces) {
        QVERIFY(piece.size() <= TextGate::MaxBytesPerRequest);
        joined += piece;
    }
    QCOMPARE(QString::fromUtf8(joined), sent);
    // What goes out is recorded at the cursor, and nothing else is.
    QCOMPARE(copy.text(), QByteArray("[") + joined + QByteArray("]"));
    QCOMPARE(copy.cursor(), 1 + joined.size());
}

void TestTextGate::piecesAreWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieces");

    // MaxBytesPerRequest one-byte characters fill exactly one request.
    QTest::newRow("exactly one request") << QString(TextGate::MaxBytesPerRequest, QLatin1Char('a')) << 1;
    QTest::newRow("one byte more") << QString(TextGate::MaxBytesPerRequest + 1, QLatin1Char('a')) << 2;
    // 1334 euro signs make 4002 bytes; the cut must fall between three-byte characters.
    QTest::newRow("3-byte characters across the cut") << QString(1334, QChar(0x20AC)) << 2;
    // The x's fill MaxBytesPerRequest - 2 bytes; the first four-byte emoji would cross the limit,
    // so the first piece ends before it and both emoji go in the second.
    QTest::newRow("4-byte character at the cut")
        << QString(TextGate::MaxBytesPerRequest - 2, QLatin1Char('x')) + QStringLiteral("😀😀") << 2;
}

// Cut between characters: every piece survives on its own as UTF-8.
void TestTextGate::piecesAreWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, pieces);
    // With no copy passed, only the pieces are checked.
    const QList<QByteArray> out = TextGate::admit(Source::Key, text, 1, {1, true}, nullptr);
    QCOMPARE(out.size(), pieces);
    QByteArray joined;
    for (const QByteArray &piece : out) {
        QVERIFY(piece.size() <= TextGate::MaxBytesPerRequest);
        // A piece cut inside a character would not come back unchanged from decoding and encoding,
        // so this compare catches it.
        QCOMPARE(QString::fromUtf8(piece).toUtf8(), piece);
        joined += piece;
    }
    // Joined, the pieces give back the whole text, so cutting drops no bytes.
    QCOMPARE(joined, text.toUtf8());
}

QTEST_GUILESS_MAIN(TestTextGate)
#include "tst_textgate.moc"
