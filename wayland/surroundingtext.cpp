#include "surroundingtext.h"

#include <QtGlobal>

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
