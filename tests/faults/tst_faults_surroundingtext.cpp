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

    const int mib = 1 << 20;
    QTest::newRow("1 MiB of ASCII, cursor at the end")
        << QByteArray(mib, 'x') << uint(mib) << mib << 1;
    QTest::newRow("1 MiB, cursor far beyond the end")
        << QByteArray(mib, 'x') << uint(4000000000u) << mib << 1;
    QTest::newRow("1 MiB of invalid UTF-8 (continuation bytes only)")
        << QByteArray(mib, '\x80') << uint(mib) << mib << 0;
    QTest::newRow("1 MiB ending in a four-byte character")
        << QByteArray(mib - 4, 'x') + QByteArray("\xf0\x9f\x98\x80") << uint(mib) << mib << 4;
    QTest::newRow("1 MiB, cursor in the middle of a character")
        << QByteArray(mib - 4, 'x') + QByteArray("\xf0\x9f\x98\x80") << uint(mib - 2) << mib - 2 << 2;
}

void TestFaultsSurroundingText::largeText()
{
    QFETCH(QByteArray, text);
    QFETCH(uint, cursor);
    QFETCH(int, expectedCursor);
    QFETCH(int, firstDeletion);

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

    // Backspace until nothing is left before the cursor: never below 0.
    int deletions = 0;
    while (copy.removeCharBeforeCursor() > 0 && deletions < 10)
        ++deletions;
    QVERIFY(copy.cursor() >= 0 && copy.cursor() <= copy.text().size());
}

QTEST_APPLESS_MAIN(TestFaultsSurroundingText)
#include "tst_faults_surroundingtext.moc"
