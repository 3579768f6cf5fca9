#include "resulttable.h"

ResultTable::ResultTable(const QStringList &subjects)
    : subjects(subjects)
    , samples(subjects.size())
{
}

void ResultTable::add(int subject, const QMap<Figure, double> &figures)
{
    for (auto it = figures.begin(); it != figures.end(); ++it)
        samples[subject][it.key()].add(it.value());
}

QString ResultTable::render() const
{
    const int labelWidth = 40;
    const int unitWidth = 5;
    const int cellWidth = 9;
    auto cell = [](const QString &text, int width) { return text.rightJustified(width); };

    QString out;
    out += QStringLiteral("%1 %2").arg(QStringLiteral("figure").leftJustified(labelWidth),
                                       QStringLiteral("unit").leftJustified(unitWidth));
    for (const QString &subject : subjects)
        out += QStringLiteral(" | ") + subject.left(3 * cellWidth + 2).leftJustified(3 * cellWidth + 2);
    out += QStringLiteral(" | ratio\n");
    out += QString(labelWidth + unitWidth + 1, QLatin1Char(' '));
    for (int i = 0; i < subjects.size(); ++i)
        out += QStringLiteral(" | ") + cell(QStringLiteral("median"), cellWidth) + cell(QStringLiteral("min"), cellWidth + 1)
            + cell(QStringLiteral("max"), cellWidth + 1);
    out += QStringLiteral(" |\n");

    for (const FigureInfo &info : figureTable()) {
        out += QStringLiteral("%1 %2").arg(QString::fromUtf8(info.label).leftJustified(labelWidth),
                                           QString::fromUtf8(info.unit).leftJustified(unitWidth));
        QVector<const Samples *> row;
        for (int i = 0; i < subjects.size(); ++i) {
            const auto found = samples.at(i).constFind(info.figure);
            const Samples *s = found != samples.at(i).constEnd() ? &found.value() : nullptr;
            row.append(s);
            if (!s) {
                out += QStringLiteral(" | ") + cell(QStringLiteral("n/a"), cellWidth)
                    + QString(2 * cellWidth + 2, QLatin1Char(' '));
                continue;
            }
            out += QStringLiteral(" | ") + cell(QString::number(s->median(), 'f', info.decimals), cellWidth)
                + cell(QString::number(s->min(), 'f', info.decimals), cellWidth + 1)
                + cell(QString::number(s->max(), 'f', info.decimals), cellWidth + 1);
        }
        QString ratio = QStringLiteral("n/a");
        if (row.size() == 2 && row.at(0) && row.at(1) && row.at(1)->median() != 0)
            ratio = QString::number(row.at(0)->median() / row.at(1)->median(), 'f', 2);
        out += QStringLiteral(" | ") + ratio + QLatin1Char('\n');
    }
    return out;
}
