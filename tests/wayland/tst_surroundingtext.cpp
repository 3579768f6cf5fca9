// The keyboard's copy of the field's text: the selection a field reports,
// and reports that come in late, behind the keyboard's own edits.

#include "surroundingtext.h"

#include <QtTest>

// Replays a script of reports, typing and Backspaces against one SurroundingText and compares what
// each step returned with what the row expects.
class TestSurroundingText : public QObject
{
    Q_OBJECT

private slots:
    void followsTheField_data();
    void followsTheField();
};

void TestSurroundingText::followsTheField_data()
{
    // Steps: "late <text> <cursor> <anchor>" (a report caused by the input
    // method, which may lag its edits), "news <text> <cursor> <anchor>" (a
    // change of the field's own), "type <text>", "bs" (Backspace),
    // "type*<n> <text>". Then how each report was taken, each Backspace's
    // deletion ("index length") and what the copy holds at the end.
    QTest::addColumn<QStringList>("steps");
    // One entry per late or news step, in order; deletions holds one per bs step.
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QStringList>("deletions");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("anchor");
    // In these rows confirmed is true exactly where the last step is a report that was taken, and
    // false after typing or a Backspace that no report has caught up with.
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("sentenceStart");

    // The second empty report is the state from before O was typed, so it counts as behind and the
    // copy keeps "O" at cursor 1.
    QTest::newRow("report from before the commit")
        << QStringList{"late  0 0", "type O", "late  0 0"} << QStringList{"taken", "behind"}
        << QStringList() << "O" << 1 << 1 << false << false;
    // Both "late  0 0" after k and "O 1 1" are earlier states, so both are behind; "Ok 2 2"
    // matches the copy and is taken, which confirms it.
    QTest::newRow("one commit late, then caught up")
        << QStringList{"late  0 0", "type O", "late  0 0", "type k", "late O 1 1", "late Ok 2 2"}
        << QStringList{"taken", "behind", "behind", "taken"} << QStringList() << "Ok" << 2 << 2 << true
        << false;
    QTest::newRow("sentence end typed, the report still before it")
        << QStringList{"late Ok. 3 3", "type  ", "late Ok. 3 3"} << QStringList{"taken", "behind"}
        << QStringList() << "Ok. " << 4 << 4 << false << true;
    // A news step carries Cause::Other, so the empty text replaces the copy even though the copy
    // held that text earlier.
    QTest::newRow("the field's own change is taken, however old it looks")
        << QStringList{"late  0 0", "type a", "type b", "news  0 0"} << QStringList{"taken", "taken"}
        << QStringList() << "" << 0 << 0 << true << true;
    QTest::newRow("a text the copy never held is the field's")
        << QStringList{"late  0 0", "type a", "late xyz 3 3"} << QStringList{"taken", "taken"}
        << QStringList() << "xyz" << 3 << 3 << true << false;
    // Reported in order: "a" is the state after the letter, not a new one.
    QTest::newRow("letter typed and deleted, reported late")
        << QStringList{"late  0 0", "type a", "bs", "late a 1 1", "late  0 0"}
        << QStringList{"taken", "behind", "taken"} << QStringList{"-1 1"} << "" << 0 << 0 << true << true;
    // After 65 inserts, the empty report is taken rather than counted as behind.
    QTest::newRow("older than the copy remembers")
        << QStringList{"late  0 0", "type*65 a", "late  0 0"} << QStringList{"taken", "taken"}
        << QStringList() << "" << 0 << 0 << true << true;
    // Cursor 7 and anchor 4 select "foo"; typing X replaces it, giving "Hi. X" with cursor 5.
    QTest::newRow("commit replaces the selection")
        << QStringList{"news Hi. foo 7 4", "type X"} << QStringList{"taken"} << QStringList()
        << "Hi. X" << 5 << 5 << false << false;
    // Deletion indexes are relative to the cursor: -3 3 removes "bcd" before cursor 4, leaving
    // "aef" at 1, and then -1 1 removes "a".
    QTest::newRow("backspace removes the selection, cursor at its end")
        << QStringList{"news abcdef 4 1", "bs", "bs"} << QStringList{"taken"}
        << QStringList{"-3 3", "-1 1"} << "ef" << 0 << 0 << false << true;
    // With the cursor at the selection's start, the deletion begins at the cursor: 0 3 removes
    // "bcd" after it.
    QTest::newRow("backspace removes the selection, cursor at its start")
        << QStringList{"news abcdef 1 4", "bs"} << QStringList{"taken"} << QStringList{"0 3"} << "aef"
        << 1 << 1 << false << false;
    // "a", "é" and "€" take 1, 2 and 3 bytes, so offsets 1 to 6 select 5 bytes.
    QTest::newRow("selection of several-byte characters")
        << QStringList{"news a\xc3\xa9\xe2\x82\xac 1 6", "bs"} << QStringList{"taken"}
        << QStringList{"0 5"} << "a" << 1 << 1 << false << false;
    // The anchor is clamped to the 3-byte text, so all three bytes go.
    QTest::newRow("anchor past the end is the end")
        << QStringList{"news abc 0 99", "bs"} << QStringList{"taken"} << QStringList{"0 3"} << "" << 0
        << 0 << false << true;
    // Typing replaces the selection: what comes before it decides.
    QTest::newRow("selection from the start: a capital")
        << QStringList{"news hello 5 0"} << QStringList{"taken"} << QStringList() << "hello" << 5 << 0
        << true << true;
    QTest::newRow("selection after a word: no capital")
        << QStringList{"news hello 1 5"} << QStringList{"taken"} << QStringList() << "hello" << 1 << 5
        << true << false;
}

void TestSurroundingText::followsTheField()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, deletions);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, anchor);
    QFETCH(bool, confirmed);
    QFETCH(bool, sentenceStart);

    SurroundingText copy;
    QStringList taken;
    QStringList deleted;
    for (const QString &step : steps) {
        // The text may be empty or hold spaces: the numbers are the last words.
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        if (verb == QLatin1String("late") || verb == QLatin1String("news")) {
            // Fields are split on single spaces, so in "late  0 0" field 1 is empty and the text
            // read is empty.
            const QByteArray bytes = step.section(QLatin1Char(' '), 1, -3).toUtf8();
            const uint reportedCursor = step.section(QLatin1Char(' '), -2, -2).toUInt();
            const uint reportedAnchor = step.section(QLatin1Char(' '), -1, -1).toUInt();
            const auto cause = verb == QLatin1String("late") ? SurroundingText::Cause::InputMethod
                                                             : SurroundingText::Cause::Other;
            // Report::Taken is recorded as "taken"; any other result is recorded as "behind".
            taken << (copy.set(bytes.constData(), reportedCursor, reportedAnchor, cause)
                              == SurroundingText::Report::Taken
                          ? QStringLiteral("taken")
                          : QStringLiteral("behind"));
        } else if (verb == QLatin1String("type")) {
            // Everything after "type " is typed, so "type  " types one space.
            copy.insert(step.mid(5).toUtf8());
        } else if (verb.startsWith(QLatin1String("type*"))) {
            // For "type*65 a" the count is the verb's part after "type*", and the text is
            // everything after the first space.
            for (int i = verb.mid(5).toInt(); i > 0; --i)
                copy.insert(step.section(QLatin1Char(' '), 1).toUtf8());
        } else if (verb == QLatin1String("bs")) {
            const SurroundingText::Deletion deletion = copy.removeBeforeCursor();
            deleted << QStringLiteral("%1 %2").arg(deletion.index).arg(deletion.length);
        }
    }
    QCOMPARE(taken, reports);
    QCOMPARE(deleted, deletions);
    QCOMPARE(QString::fromUtf8(copy.text()), text);
    QCOMPARE(copy.cursor(), cursor);
    QCOMPARE(copy.anchor(), anchor);
    QCOMPARE(copy.isConfirmed(), confirmed);
    QCOMPARE(copy.atSentenceStart(), sentenceStart);
}

QTEST_APPLESS_MAIN(TestSurroundingText)
#include "tst_surroundingtext.moc"
