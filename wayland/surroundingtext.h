#ifndef SURROUNDINGTEXT_H
#define SURROUNDINGTEXT_H

#include <QByteArray>

#include <cstdint>

// Start of the UTF-8 character that ends right before byte `position` of
// `text`, or -1 when there is none. A position past the end is read as the end.
int32_t previousCharStart(const QByteArray &text, int32_t position);

// The keyboard's copy of the text around the focused field's cursor, in the
// client's bytes. The compositor replaces it; what the keyboard commits and
// deletes edits it the way the client edits its field, so that a deletion
// always covers exactly one character of the client's text. The cursor
// always lies within the copy: no edit can reach outside it.
class SurroundingText
{
public:
    // The client's text and cursor as the compositor reported them; a
    // cursor past the end (or a negative one, which arrives as a huge
    // unsigned value) is taken as the end.
    void set(const char *text, uint32_t cursor);
    // A new field: nothing is known about its text. The cursor is only
    // read while there is text.
    void clear() { bytes.clear(); }

    // `committed` went to the client at the cursor, which moves past it.
    void insert(const QByteArray &committed);
    // Removes the character before the cursor and returns its byte length,
    // or 0 when there is none (no text, cursor at 0, or only continuation
    // bytes before it).
    int32_t removeCharBeforeCursor();

    // Whether a letter typed at the cursor starts a sentence: nothing but
    // white space before it, or a sentence end (. ! ? and the Spanish
    // inverted marks) followed by white space. An unknown text counts as
    // empty.
    bool atSentenceStart() const;

    const QByteArray &text() const { return bytes; }
    int32_t cursor() const { return position; }
    bool isEmpty() const { return bytes.isEmpty(); }

private:
    QByteArray bytes;
    int32_t position = 0;
};

#endif // SURROUNDINGTEXT_H
