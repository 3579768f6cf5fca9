// Surrounding texts larger than one Wayland message can carry (the wire
// stops at 4096 bytes, see tst_faults_compositor) reach the keyboard's copy
// directly here: a mebibyte of text, invalid UTF-8, cursors beyond the end.
// Every edit must stay inside the copy.

#include "surroundingtext.h"

#include <QtTest>

class TestFaultsSurroundingText : public QObject
{
    Q_OBJECT

private slots:
    void largeText_data();
    void largeText();
};

void TestFaultsSurroundingText::largeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("cursor");
    QTest::addColumn<int>("expectedCursor");
    QTest::addColumn<int>("firstDeletion");
    // Where deleting from byte 6 stops: 0, or 6 when no character starts
    // before it.
    QTest::addColumn<int>("emptiedAt");

    const int mib = 1 << 20;
    QTest::newRow("1 MiB of ASCII, cursor at the end")
        << QByteArray(mib, 'x') << uint(mib) << mib << 1 << 0;
    QTest::newRow("1 MiB, cursor far beyond the end")
        << QByteArray(mib, 'x') << uint(4000000000u) << mib << 1 << 0;
    QTest::newRow("1 MiB of invalid UTF-8 (continuation bytes only)")
        << QByteArray(mib, '\x80') << uint(mib) << mib << 0 << 6;
    QTest::newRow("1 MiB ending in a four-byte character")
        << QByteArray(mib - 4, 'x') + QByteArray("\xf0\x9f\x98\x80") << uint(mib) << mib << 4 << 0;
    QTest::newRow("1 MiB, cursor in the middle of a character")
        << QByteArray(mib - 4, 'x') + QByteArray("\xf0\x9f\x98\x80") << uint(mib - 2) << mib - 2 << 2 << 0;
    QTest::newRow("1 MiB starting with a two-byte character")
        << QByteArray("\xc3\xa9") + QByteArray(mib - 2, 'x') << uint(mib) << mib << 1 << 0;
}

void TestFaultsSurroundingText::largeText()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, cursor);
    QFETCH(int, expectedCursor);
    QFETCH(int, firstDeletion);
    QFETCH(int, emptiedAt);

    SurroundingText copy;
    copy.set(text.constData(), cursor);
    QCOMPARE(copy.text().size(), text.size());
    QCOMPARE(copy.cursor(), expectedCursor);

    QCOMPARE(copy.removeCharBeforeCursor(), firstDeletion);
    QCOMPARE(copy.cursor(), expectedCursor - firstDeletion);
    QCOMPARE(copy.text().size(), text.size() - firstDeletion);

    copy.insert(QByteArray("\xc3\xa9"));
    QCOMPARE(copy.cursor(), expectedCursor - firstDeletion + 2);
    QCOMPARE(copy.text().mid(copy.cursor() - 2, 2), QByteArray("\xc3\xa9"));
    QCOMPARE(copy.removeCharBeforeCursor(), 2);

    // Backspace until nothing is left before the cursor: it stops, never
    // below 0, and the text after the cursor stays. (From near the start:
    // a mebibyte of single deletions would take minutes.)
    copy.set(text.constData(), 6);
    const QByteArray after = copy.text().mid(6);
    int deletions = 0;
    while (copy.removeCharBeforeCursor() > 0)
        QVERIFY2(++deletions <= 6, "deleted more characters than bytes");
    QCOMPARE(copy.cursor(), emptiedAt);
    QCOMPARE(copy.removeCharBeforeCursor(), 0);
    QCOMPARE(copy.text().mid(copy.cursor()), after);
    QCOMPARE(copy.text().size(), emptiedAt + after.size());
}

QTEST_APPLESS_MAIN(TestFaultsSurroundingText)
#include "tst_faults_surroundingtext.moc"
