// The keyboard's copy of the client's text against a model of the client's
// field. The compositor reports any bytes with any cursor and anchor; the
// keyboard commits text and deletes with Backspace. The requests the link
// sends for an edit of the copy (commit_string at the cursor, replacing the
// selection; delete_surrounding_text with the copy's index and length) are
// applied to the model, which must then hold exactly the copy, and every
// edit must stay inside the copy: a deletion removes the selection, or one
// character that lies wholly before the cursor. A client may also report,
// late, a state it had before the keyboard's last edits: the copy must see
// that it is behind and keep what it holds.

#include "surroundingtext.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The focused field as a text-input client keeps it.
struct Field
{
    QByteArray text;
    int32_t cursor = 0;
    int32_t anchor = 0;

    void commitString(const QByteArray &committed)
    {
        const int32_t start = qMin(cursor, anchor);
        text.remove(start, qMax(cursor, anchor) - start);
        text.insert(start, committed);
        cursor = anchor = start + int32_t(committed.size());
    }

    // delete_surrounding_text(index, length): index counts from the cursor.
    void deleteSurroundingText(int32_t index, uint32_t length)
    {
        const int64_t start = int64_t(cursor) + index;
        if (start < 0 || start + int64_t(length) > text.size())
            abort(); // the keyboard asked for bytes the field does not have
        text.remove(int(start), int(length));
        cursor = anchor = int32_t(start);
    }

    bool operator==(const Field &other) const
    {
        return text == other.text && cursor == other.cursor && anchor == other.anchor;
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
    if (copy.anchor() < 0 || copy.anchor() > copy.text().size())
        abort();
    if (copy.text() != field.text || copy.cursor() != field.cursor || copy.anchor() != field.anchor)
        abort();
}

// What the copy keeps of the states its edits left behind: the latest ones.
void remember(std::vector<Field> *earlier, const Field &state)
{
    if (earlier->size() >= size_t(SurroundingText::MaxBehind))
        earlier->erase(earlier->begin());
    earlier->push_back(state);
}

int32_t clamped(uint32_t position, const QByteArray &text)
{
    return int32_t(qMin(position, uint32_t(text.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    SurroundingText copy;
    Field field;
    // The states the field went through since it last reported, oldest
    // first: what it may still report late.
    std::vector<Field> earlier;

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            // surrounding_text of the field's own making: the wire carries a
            // C string, so the text ends at the first zero byte, as it does
            // in the event handler.
            const std::string bytes = input.ConsumeRandomLengthString(4096);
            const uint32_t cursor = input.ConsumeIntegral<uint32_t>();
            const uint32_t anchor = input.ConsumeBool() ? cursor : input.ConsumeIntegral<uint32_t>();
            if (copy.set(bytes.c_str(), cursor, anchor, SurroundingText::Cause::Other)
                != SurroundingText::Report::Taken)
                abort();
            field.text = QByteArray(bytes.c_str());
            // A client's cursor lies in its text; reported beyond the end
            // (or negative) it stands at the end.
            field.cursor = clamped(cursor, field.text);
            field.anchor = clamped(anchor, field.text);
            earlier.clear();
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
            remember(&earlier, field);
            copy.insert(committed);
            field.commitString(committed);
            break;
        }
        case 2: {
            const QByteArray before = copy.text();
            const int32_t cursorBefore = copy.cursor();
            const int32_t anchorBefore = copy.anchor();
            const bool selection = copy.hasSelection();
            const SurroundingText::Deletion deletion = copy.removeBeforeCursor();
            const int32_t n = int32_t(deletion.length);
            if (before.isEmpty() && n != 0)
                abort();
            if (n == 0) {
                // No selection, and nothing before the cursor that starts a
                // character (the cursor of an empty copy means nothing).
                if (selection)
                    abort();
                for (int32_t i = 0; !before.isEmpty() && i < cursorBefore; ++i) {
                    if (!isContinuation(before.at(i)))
                        abort();
                }
                if (copy.text() != before || copy.cursor() != cursorBefore)
                    abort();
                break;
            }
            const int32_t start = cursorBefore + deletion.index;
            if (selection) {
                // Exactly the selection, wherever the cursor is in it.
                if (start != qMin(cursorBefore, anchorBefore) || start + n != qMax(cursorBefore, anchorBefore))
                    abort();
            } else {
                // Exactly one character before the cursor: a start byte
                // and its continuations.
                if (deletion.index != -n || n > cursorBefore)
                    abort();
                const QByteArray removed = before.mid(start, n);
                if (isContinuation(removed.at(0)))
                    abort();
                for (int32_t i = 1; i < n; ++i) {
                    if (!isContinuation(removed.at(i)))
                        abort();
                }
            }
            remember(&earlier, field);
            field.deleteSurroundingText(deletion.index, deletion.length);
            field.commitString(QByteArray());
            break;
        }
        case 3:
            // A new activation: a new field, nothing known of its text.
            copy.clear();
            field = Field();
            earlier.clear();
            break;
        case 4: {
            // The field reports after the keyboard's edits, as their
            // consequence: its state now, or one it has left since, in the
            // order it went through them.
            const size_t late = input.ConsumeIntegralInRange<size_t>(0, earlier.size());
            const Field reported = late == earlier.size() ? field : earlier[late];
            if (reported.text.contains('\0'))
                break; // the wire cannot carry it
            const SurroundingText::Report report = copy.set(
                reported.text.constData(), uint32_t(reported.cursor), uint32_t(reported.anchor),
                SurroundingText::Cause::InputMethod);
            if (reported == field) {
                if (report != SurroundingText::Report::Taken || !copy.isConfirmed())
                    abort();
                earlier.clear();
                break;
            }
            if (report != SurroundingText::Report::Behind || copy.isConfirmed())
                abort();
            // It has got this far: nothing older comes again.
            const auto first = std::find(earlier.begin(), earlier.end(), reported);
            earlier.erase(earlier.begin(), first);
            break;
        }
        }
        if (!copy.isEmpty())
            check(copy, field);
    }
    return 0;
}
