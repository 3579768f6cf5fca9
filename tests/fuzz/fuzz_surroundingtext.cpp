// The keyboard's copy of the client's text against a model of the client's
// field. The compositor reports any bytes with any cursor; the keyboard
// commits text and deletes with Backspace. The requests the link sends for
// an edit of the copy (commit_string at the cursor; delete_surrounding_text
// -n n) are applied to the model, which must then hold exactly the copy,
// and every edit must stay inside the copy: a deletion removes one character
// that lies wholly before the cursor.

#include "surroundingtext.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The focused field as a text-input client keeps it.
struct Field
{
    QByteArray text;
    int32_t cursor = 0;

    void commitString(const QByteArray &committed)
    {
        text.insert(cursor, committed);
        cursor += int32_t(committed.size());
    }

    // delete_surrounding_text(index, length): index counts from the cursor.
    void deleteSurroundingText(int32_t index, uint32_t length)
    {
        const int64_t start = int64_t(cursor) + index;
        if (start < 0 || start + int64_t(length) > text.size())
            abort(); // the keyboard asked for bytes the field does not have
        text.remove(int(start), int(length));
        cursor = int32_t(start);
    }
};

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

void check(const SurroundingText &copy, const Field &field)
{
    if (copy.cursor() < 0 || copy.cursor() > copy.text().size())
        abort();
    if (copy.text() != field.text || copy.cursor() != field.cursor)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SurroundingText copy;
    Field field;

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            // surrounding_text: the wire carries a C string, so the text ends
            // at the first zero byte, as it does in the event handler.
            const std::string bytes = input.ConsumeRandomLengthString(4096);
            const uint32_t cursor = input.ConsumeIntegral<uint32_t>();
            copy.set(bytes.c_str(), cursor);
            field.text = QByteArray(bytes.c_str());
            // A client's cursor lies in its text; reported beyond the end
            // (or negative) it stands at the end.
            field.cursor = int32_t(qMin(cursor, uint32_t(field.text.size())));
            break;
        }
        case 1: {
            // A commit: the link sends nothing for an empty text.
            const std::string typed = input.ConsumeRandomLengthString(64);
            const QByteArray committed(typed.data(), int(typed.size()));
            if (committed.isEmpty())
                break;
            if (copy.isEmpty()) {
                // Nothing known of the field but what the keyboard typed.
                field = Field();
            }
            copy.insert(committed);
            field.commitString(committed);
            break;
        }
        case 2: {
            const QByteArray before = copy.text();
            const int32_t cursorBefore = copy.cursor();
            const int32_t n = copy.removeCharBeforeCursor();
            if (n < 0 || (n > 0 && n > cursorBefore))
                abort();
            if (before.isEmpty() && n != 0)
                abort();
            if (n == 0) {
                // Nothing before the cursor that starts a character (the
                // cursor of an empty copy means nothing).
                for (int32_t i = 0; !before.isEmpty() && i < cursorBefore; ++i) {
                    if (!isContinuation(before.at(i)))
                        abort();
                }
                if (copy.text() != before || copy.cursor() != cursorBefore)
                    abort();
                break;
            }
            // Exactly one character: a start byte and its continuations.
            const QByteArray removed = before.mid(cursorBefore - n, n);
            if (isContinuation(removed.at(0)))
                abort();
            for (int32_t i = 1; i < n; ++i) {
                if (!isContinuation(removed.at(i)))
                    abort();
            }
            field.deleteSurroundingText(-n, uint32_t(n));
            field.commitString(QByteArray());
            break;
        }
        case 3:
            // A new activation: a new field, nothing known of its text.
            copy.clear();
            field = Field();
            break;
        }
        if (!copy.isEmpty())
            check(copy, field);
    }
    return 0;
}
