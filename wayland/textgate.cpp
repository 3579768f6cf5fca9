#include "textgate.h"

#include "surroundingtext.h"

#include <QLoggingCategory>
#include <QVector>

Q_DECLARE_LOGGING_CATEGORY(lcWayland)

namespace {

bool isLoneSurrogate(const QString &text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

// A tag's identifier is data, not keystrokes: escape sequences, line, tab
// and paragraph breaks, backspaces, direction overrides, invisible
// characters and half characters must not reach the field.
bool isTagText(uint c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// Typed text keeps everything but what the wire cannot carry: a NUL ends
// the message there, and a half character is no text.
QString cleanKeyText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    int nuls = 0;
    int invalid = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isNull())
            ++nuls;
        else if (isLoneSurrogate(text, i))
            ++invalid;
        else
            out.append(text.at(i));
    }
    if (nuls > 0)
        qCWarning(lcWayland) << "Dropped" << nuls << "NUL characters from the input";
    if (invalid > 0)
        qCWarning(lcWayland) << "Dropped" << invalid << "invalid characters from the input";
    return out;
}

QString cleanTagText(const QString &text)
{
    // toUcs4 would turn a half character into U+FFFD, a printable one.
    QVector<uint> kept;
    kept.reserve(text.size());
    int dropped = 0;
    for (int i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        if (isLoneSurrogate(text, i)) {
            ++dropped;
            continue;
        }
        if (text.at(i).isHighSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (isTagText(c))
            kept.append(c);
        else
            ++dropped;
    }
    if (dropped > 0)
        qCWarning(lcWayland) << "Dropped" << dropped
                             << "control, format, separator or invalid characters from an NFC tag";
    return QString::fromUcs4(kept.constData(), kept.size());
}

} // namespace

QList<QByteArray> TextGate::admit(Source source, const QString &text, quint64 meantFor, const Field &field,
                                  SurroundingText *copy)
{
    const bool tag = source == Source::Tag;
    // The count is of what was asked for; the text itself stays out of the
    // log, a tag's identifier logs an operator in.
    const Verdict goes = verdict(source, meantFor, field);
    if (goes != Verdict::Goes) {
        warnDropped(goes, QStringLiteral("%1 bytes of input").arg(text.toUtf8().size()));
        return {};
    }

    const QByteArray bytes = (tag ? cleanTagText(text) : cleanKeyText(text)).toUtf8();
    if (tag && bytes.size() > MaxTagBytes) {
        qCWarning(lcWayland) << "An NFC tag's text of" << bytes.size() << "bytes is over the limit of"
                             << MaxTagBytes << "bytes: dropped";
        return {};
    }

    QList<QByteArray> pieces;
    for (int from = 0; from < bytes.size();) {
        const QByteArray piece = bytes.mid(from, pieceLength(bytes, from, MaxBytesPerRequest));
        if (copy)
            copy->insert(piece);
        pieces.append(piece);
        from += piece.size();
    }
    return pieces;
}

TextGate::Verdict TextGate::verdict(Source source, quint64 meantFor, const Field &field)
{
    const bool onlyWhileActive = source != Source::Key;
    if (field.held == 0 || meantFor == 0 || (onlyWhileActive && !field.active))
        return Verdict::NoField;
    if (meantFor != field.held)
        return Verdict::FieldGone;
    return Verdict::Goes;
}

void TextGate::warnDropped(Verdict verdict, const QString &what)
{
    if (verdict == Verdict::NoField)
        qCWarning(lcWayland).noquote() << "No text field is active: dropped" << what;
    else if (verdict == Verdict::FieldGone)
        qCWarning(lcWayland).noquote() << "The field the input was meant for is no longer active: dropped"
                                       << what;
}

int TextGate::pieceLength(const QByteArray &text, int from, int limit)
{
    const int rest = text.size() - from;
    if (rest <= limit)
        return rest;
    // The cut goes before the character that byte from + limit belongs to.
    const int cut = previousCharStart(text, from + limit + 1);
    // Not UTF-8 after all: cut where the limit is rather than nowhere.
    return cut > from ? cut - from : limit;
}
