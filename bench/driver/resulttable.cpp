/*
 * Keeps one map of Samples per subject, in the order of the names given to the constructor, and
 * renders them as a fixed-width text table. add appends one run's value to each figure's Samples.
 * render writes a header of subject names and ratio columns, then walks figureTable() in its
 * order, one row per figure that any subject measured.
 */
#include "resulttable.h"

namespace {
constexpr int LabelWidth = 38;
constexpr int UnitWidth = 4;
// "median (min-max)"
constexpr int CellWidth = 25;
constexpr int RatioWidth = 8;
} // namespace

// samples gets one empty map per name, so the subject index passed to add must be below the number
// of names.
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
    QString out = QStringLiteral("%1 %2").arg(QStringLiteral("figure").leftJustified(LabelWidth),
                                              QStringLiteral("unit").leftJustified(UnitWidth));
    for (const QString &subject : subjects)
        out += QStringLiteral(" | ") + subject.left(CellWidth).rightJustified(CellWidth);
    for (int i = 1; i < subjects.size(); ++i)
        out += QStringLiteral(" | ") + (QStringLiteral("x ") + subjects.at(i)).left(RatioWidth).rightJustified(RatioWidth);
    out += QLatin1Char('\n');

    for (const FigureInfo &info : figureTable()) {
        // A figure no subject has (a run of the start-ups only) takes no row.
        bool measured = false;
        for (const QMap<Figure, Samples> &subject : samples)
            measured = measured || subject.contains(info.figure);
        if (!measured)
            continue;
        out += QStringLiteral("%1 %2").arg(QString::fromUtf8(info.label).leftJustified(LabelWidth),
                                           QString::fromUtf8(info.unit).leftJustified(UnitWidth));
        auto number = [&info](double v) { return QString::number(v, 'f', info.decimals); };
        QVector<const Samples *> row;
        for (int i = 0; i < subjects.size(); ++i) {
            const auto found = samples.at(i).constFind(info.figure);
            // A subject without this figure gets a null entry, shown as "-" in its cell and in its
            // ratio.
            const Samples *s = found != samples.at(i).constEnd() ? &found.value() : nullptr;
            row.append(s);
            QString cell = QStringLiteral("-");
            if (s) {
                cell = number(s->median());
                // A single run shows only its median. With more runs the range follows, for
                // example "12.3 (11.9-13.0)".
                if (s->count() > 1)
                    cell += QStringLiteral(" (%1-%2)").arg(number(s->min()), number(s->max()));
            }
            out += QStringLiteral(" | ") + cell.rightJustified(CellWidth);
        }
        for (int i = 1; i < subjects.size(); ++i) {
            QString ratio = QStringLiteral("-");
            // The first subject's median over this one's: 120 over 40 gives "3.00". A missing
            // figure on either side, or a zero median here, gives "-".
            if (row.at(0) && row.at(i) && row.at(i)->median() != 0)
                ratio = QString::number(row.at(0)->median() / row.at(i)->median(), 'f', 2);
            out += QStringLiteral(" | ") + ratio.rightJustified(RatioWidth);
        }
        out += QLatin1Char('\n');
    }
    return out;
}
