#ifndef TEXTGATE_H
#define TEXTGATE_H

#include <QByteArray>
#include <QList>
#include <QString>

class SurroundingText;

// Every text that leaves the keyboard for a field, typed or read from a tag,
// passes admit(): it decides whether the text may still go to the field it
// was meant for, cleans it, caps it, cuts it into pieces that fit one
// Wayland message and records them in the keyboard's copy of the field's
// text. A rule added here holds for every source of text.
class TextGate
{
public:
    enum class Source {
        // Keys: they go to the field in which the key was pressed, as long as
        // it is the one held, also after the compositor deactivated it (the
        // operator pressed the key there), where the protocol family still
        // holds a field then (see InputMethodLink::hasField()).
        Key,
        // A key's repeats while it is held: only to the field in which it
        // went down, and only while that field is still active. A repeat
        // is the keyboard's doing, not a key the operator pressed there.
        Repeat,
        // Tag identifiers: they go only to the field that was active when
        // the tag was read, and only while it is still active.
        Tag,
    };

    // Where the text can go now: the field held (0 when none ever was) and
    // whether the compositor still has it active.
    struct Field
    {
        quint64 held;
        bool active;
    };

    enum class Verdict {
        Goes,
        // No field is held, the text was meant for none, or it may go only
        // to an active field and that one is no longer active.
        NoField,
        // Another field has come since.
        FieldGone,
    };

    // Whether what was meant for `meantFor` may reach `field` now. Asked
    // when the text is admitted and again at the moment its request
    // leaves, since the field may have gone while it waited.
    static Verdict verdict(Source source, quint64 meantFor, const Field &field);
    // The warning for something dropped by the verdict; `what` says what
    // it was ("8 bytes of input", "a key"), never its text.
    static void warnDropped(Verdict verdict, const QString &what);

    // No identifier a tag reports comes near this: a UID is at most 10
    // bytes (20 hex digits, 29 with separators), and even the whole user
    // memory of the largest common NFC Forum Type 2 tag (888 bytes) fits.
    // Longer text is no badge: it is dropped, never typed in part.
    static constexpr int MaxTagBytes = 1024;

    // libwayland refuses to send a message over 4096 bytes and takes the
    // whole connection down instead ("Data too big for buffer"). A
    // commit_string carries an 8-byte header, the serial, the string's
    // length and its NUL and padding besides the text; the compositor
    // forwards it to the field with as much again.
    static constexpr int MaxBytesPerRequest = 4000;

    // The pieces to commit, in order: UTF-8, whole characters, at most
    // MaxBytesPerRequest bytes each, already recorded in `copy` (which may
    // be null). Empty when nothing goes; the reason is logged with byte and
    // character counts only, never the text.
    static QList<QByteArray> admit(Source source, const QString &text, quint64 meantFor,
                                   const Field &field, SurroundingText *copy);

    // The length of the longest start of `text` from `from` that holds at
    // most `limit` bytes and ends on a character boundary.
    static int pieceLength(const QByteArray &text, int from, int limit);
};

#endif // TEXTGATE_H
