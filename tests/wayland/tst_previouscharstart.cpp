/*
 * Checks previousCharStart row by row: given UTF-8 bytes and a byte position, it must return where
 * the character ending before that position begins, or -1 when none does.
 */
#include "tovikeyboardwayland.h"

#include <QtTest>

// Backspace removes exactly one character; the scan that finds where that
// character starts must cope with any bytes a client reports.
class TestPreviousCharStart : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
};

void TestPreviousCharStart::scan_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");

    QTest::newRow("position 0") << QByteArray("abc") << 0 << -1;
    QTest::newRow("empty text") << QByteArray() << 0 << -1;
    QTest::newRow("ascii end") << QByteArray("abc") << 3 << 2;
    QTest::newRow("ascii middle") << QByteArray("abc") << 1 << 0;
    QTest::newRow("two-byte char") << QByteArray("a\xc3\xa9") << 3 << 1;
    QTest::newRow("three-byte char") << QByteArray("\xe2\x82\xac") << 3 << 0;
    QTest::newRow("four-byte char") << QByteArray("x\xf0\x9f\x98\x80") << 5 << 1;
    // Position 2 falls inside the four-byte character, and the scan still backs up to its lead
    // byte at 0.
    QTest::newRow("inside a char") << QByteArray("\xf0\x9f\x98\x80") << 2 << 0;
    QTest::newRow("all continuation bytes") << QByteArray("\x80\x80\xbf") << 3 << -1;
    // Stray continuation bytes are passed over back to the 'a' at 0; with no start byte at all, as
    // in the row above, the answer is -1.
    QTest::newRow("stray continuation after ascii") << QByteArray("a\x80\x80") << 3 << 0;
    QTest::newRow("lone lead byte") << QByteArray("ab\xc3") << 3 << 2;
    QTest::newRow("position past the end") << QByteArray("ab") << 99 << 1;
    QTest::newRow("negative position") << QByteArray("ab") << -5 << -1;
}

void TestPreviousCharStart::scan()
{
    QFETCH(QByteArray, text);
    QFETCH(int, position);
    QFETCH(int, expected);
    QCOMPARE(previousCharStart(text, position), expected);
}

QTEST_APPLESS_MAIN(TestPreviousCharStart)
#include "tst_previouscharstart.moc"
