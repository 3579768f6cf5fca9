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

void SurroundingText::set(const char *text, uint32_t cursor)
{
    bytes = QByteArray(text ? text : "");
    // The position comes from another process: keep it inside the copy so
    // that no insertion or deletion reaches outside it.
    position = int32_t(qMin(cursor, uint32_t(bytes.size())));
}

void SurroundingText::insert(const QByteArray &committed)
{
    if (bytes.isEmpty()) {
        // No text reported: the commit is all the copy knows of the field.
        bytes = committed;
        position = int32_t(committed.size());
        return;
    }
    bytes.insert(position, committed);
    position += int32_t(committed.size());
}

int32_t SurroundingText::removeCharBeforeCursor()
{
    if (bytes.isEmpty())
        return 0;
    const int32_t start = previousCharStart(bytes, position);
    if (start < 0)
        return 0;
    const int32_t n = position - start;
    bytes.remove(start, n);
    position = start;
    return n;
}

bool SurroundingText::atSentenceStart() const
{
    int32_t end = qMin(position, int32_t(bytes.size()));
    const int32_t cursor = end;
    while (end > 0 && isAsciiSpace(bytes.at(end - 1)))
        --end;
    if (end == 0)
        return true;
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
