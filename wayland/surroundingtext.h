#ifndef SURROUNDINGTEXT_H
#define SURROUNDINGTEXT_H

#include <QByteArray>
#include <QVector>

#include <cstdint>

// Start of the UTF-8 character that ends right before byte `position` of
// `text`, or -1 when there is none. A position past the end is read as the end.
int32_t previousCharStart(const QByteArray &text, int32_t position);

// The keyboard's copy of the text around the focused field's cursor, in the
// client's bytes, with the field's selection (from the anchor to the
// cursor). The compositor replaces it; what the keyboard commits and
// deletes edits it the way the client edits its field (a commit replaces
// the selection, Backspace removes the selection or the character before
// the cursor), so that a deletion always covers exactly what the client's
// own Backspace would. Cursor and anchor always lie within the copy: no
// edit can reach outside it.
//
// Some clients report their text late: the report that follows a commit
// can still show the text from before it. The copy remembers the states its
// own edits left behind, so that such a report is recognised and the copy,
// which already holds the edit, is kept; it counts as confirmed again once
// the field reports what the copy holds.
class SurroundingText
{
public:
    // Why the field's text changed, where the protocol says.
    enum class Cause {
        Unknown,
        // The input method's requests: the report may still be catching
        // up with them.
        InputMethod,
        // Something else (the application, the operator's finger on the
        // field): the report is the field's news, whatever the copy holds.
        Other,
    };

    // How a report was taken.
    enum class Report {
        // The copy holds the field's text now: what the keyboard edited,
        // confirmed, or the field's own news.
        Taken,
        // A state the keyboard's own edits have already left behind: the
        // copy is kept.
        Behind,
    };

    // A deletion relative to the cursor, in bytes, as text-input v1 spells
    // it: `index` is where it starts (0 or negative), `length` how much.
    struct Deletion
    {
        int32_t index = 0;
        uint32_t length = 0;
    };

    // The client's text, cursor and anchor as the compositor reported them;
    // a position past the end (or a negative one, which arrives as a huge
    // unsigned value) is taken as the end.
    Report set(const char *text, uint32_t cursor, uint32_t anchor, Cause cause = Cause::Unknown);
    Report set(const char *text, uint32_t cursor) { return set(text, cursor, cursor); }
    // A new field: nothing is known about its text. The cursor is only
    // read while there is text.
    void clear();

    // `committed` went to the client: it replaces the selection, and the
    // cursor moves past it.
    void insert(const QByteArray &committed);
    // Removes what Backspace removes: the selection, or else the character
    // before the cursor. A length of 0 when there is nothing (no text,
    // cursor at 0, or only continuation bytes before it).
    Deletion removeBeforeCursor();
    // The same, as a count of bytes before the cursor; only for a copy
    // without a selection.
    int32_t removeCharBeforeCursor();

    // Whether a letter typed at the cursor starts a sentence: nothing but
    // white space before it, or a sentence end (. ! ? and the Spanish
    // inverted marks) followed by white space. A selection counts as gone:
    // typing replaces it. `fieldStartKnown` says whether the copy begins
    // where the field's text does; where it does not (a field that never
    // told its text, with only what the keyboard typed in the copy), the
    // field's own text may go on before it, and only a sentence end the
    // keyboard typed starts a sentence.
    bool atSentenceStart(bool fieldStartKnown = true) const;

    // The field has reported what the copy holds since the keyboard's last
    // edit (or the keyboard has not edited it since its last report).
    bool isConfirmed() const { return behind.isEmpty(); }

    const QByteArray &text() const { return bytes; }
    int32_t cursor() const { return position; }
    int32_t anchor() const { return anchorPosition; }
    bool hasSelection() const { return !bytes.isEmpty() && anchorPosition != position; }
    bool isEmpty() const { return bytes.isEmpty(); }

    // How many earlier states are kept at most: a report further behind is
    // taken as the field's news.
    static constexpr int MaxBehind = 64;

private:
    struct State
    {
        QByteArray text;
        int32_t cursor;
        int32_t anchor;
        bool operator==(const State &other) const
        {
            return cursor == other.cursor && anchor == other.anchor && text == other.text;
        }
    };

    State state() const { return {bytes, position, anchorPosition}; }
    // The copy is about to be edited by the keyboard.
    void leaveBehind();
    int32_t selectionStart() const { return qMin(position, anchorPosition); }
    int32_t selectionEnd() const { return qMax(position, anchorPosition); }

    QByteArray bytes;
    int32_t position = 0;
    int32_t anchorPosition = 0;
    // The states the keyboard's unconfirmed edits started from, oldest first.
    QVector<State> behind;
};

#endif // SURROUNDINGTEXT_H
