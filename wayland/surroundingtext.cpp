#include "surroundingtext.h"

#include <QString>
#include <QtGlobal>

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

int32_t previousCharStart(const QByteArray &text, int32_t position)
{
    int32_t p = qMin(position, int32_t(text.size()));
    for (int32_t i = p - 1; i >= 0; --i) {
        if ((static_cast<uchar>(text.at(i)) & 0xC0) != 0x80)
            return i;
    }
    return -1;
}

SurroundingText::Report SurroundingText::set(const char *text, uint32_t cursor, uint32_t anchor,
                                             Cause cause)
{
    // The positions come from another process: keep them inside the copy
    // so that no insertion or deletion reaches outside it.
    State reported{QByteArray(text ? text : ""), 0, 0};
    reported.cursor = int32_t(qMin(cursor, uint32_t(reported.text.size())));
    reported.anchor = int32_t(qMin(anchor, uint32_t(reported.text.size())));

    if (cause != Cause::Other && !behind.isEmpty() && !(reported == state())) {
        // Oldest first: the field reports its states in the order it went
        // through them, so one that came back (a letter typed and deleted)
        // is its first passage until the field is past it.
        for (int i = 0; i < behind.size(); ++i) {
            if (behind.at(i) == reported) {
                // The field has got this far; it will not report anything
                // older again.
                behind.remove(0, i);
                return Report::Behind;
            }
        }
    }
    bytes = reported.text;
    position = reported.cursor;
    anchorPosition = reported.anchor;
    behind.clear();
    return Report::Taken;
}

void SurroundingText::clear()
{
    bytes.clear();
    position = 0;
    anchorPosition = 0;
    behind.clear();
}

void SurroundingText::leaveBehind()
{
    if (behind.size() >= MaxBehind)
        behind.removeFirst();
    behind.append(state());
}

void SurroundingText::insert(const QByteArray &committed)
{
    leaveBehind();
    if (bytes.isEmpty()) {
        // No text reported: the commit is all the copy knows of the field.
        bytes = committed;
        position = anchorPosition = int32_t(committed.size());
        return;
    }
    const int32_t start = selectionStart();
    bytes.remove(start, selectionEnd() - start);
    bytes.insert(start, committed);
    position = anchorPosition = start + int32_t(committed.size());
}

SurroundingText::Deletion SurroundingText::removeBeforeCursor()
{
    if (bytes.isEmpty())
        return {};
    int32_t start = selectionStart();
    int32_t end = selectionEnd();
    if (start == end) {
        start = previousCharStart(bytes, position);
        if (start < 0)
            return {};
    }
    leaveBehind();
    const Deletion deletion{start - position, uint32_t(end - start)};
    bytes.remove(start, end - start);
    position = anchorPosition = start;
    return deletion;
}

int32_t SurroundingText::removeCharBeforeCursor()
{
    const Deletion deletion = removeBeforeCursor();
    return int32_t(deletion.length);
}

bool SurroundingText::atSentenceStart(bool fieldStartKnown) const
{
    int32_t end = qMin(selectionStart(), int32_t(bytes.size()));
    const int32_t cursor = end;
    while (end > 0 && isAsciiSpace(bytes.at(end - 1)))
        --end;
    if (end == 0)
        return fieldStartKnown;
    // "3.5" or "e.g." go on in lower case: a sentence ends with a mark and a space.
    if (end == cursor)
        return false;
    const int32_t start = previousCharStart(bytes, end);
    if (start < 0)
        return false;
    const QString last = QString::fromUtf8(bytes.constData() + start, end - start);
    static const QString sentenceEnds = QStringLiteral(".!?\u00A1\u00BF");
    return last.size() == 1 && sentenceEnds.contains(last.at(0));
}
