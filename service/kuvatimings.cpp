#include "kuvatimings.h"

#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcDBus)

const char *const KUVATimings::TestHookVariable = "TOVI_TEST_HOOK_TIMINGS";

namespace {

// What the hook may set: short enough for a test, never so short that the
// keyboard asks the service in a tight loop, never so long that a value
// could keep the program from answering or from ending. A value outside is
// taken at the nearest bound.
struct Member
{
    const char *name;
    int KUVATimings::*value;
    int least;
    int most;
};

const Member members[] = {
    {"replyTimeoutMs", &KUVATimings::replyTimeoutMs, 50, 60000},
    {"serviceTestAttempts", &KUVATimings::serviceTestAttempts, 1, 100},
    {"serviceTestPauseMs", &KUVATimings::serviceTestPauseMs, 20, 60000},
    {"settingsRetryMs", &KUVATimings::settingsRetryMs, 50, 60000},
    {"nfcTickMs", &KUVATimings::nfcTickMs, 10, 60000},
    {"nfcTicksPerCheck", &KUVATimings::nfcTicksPerCheck, 1, 1000},
};

// The text comes from the environment: whatever its size, a log line shows
// its start and how long it is.
QString quoted(const QString &text)
{
    const int shown = 40;
    if (text.size() <= shown)
        return QLatin1Char('"') + text + QLatin1Char('"');
    return QStringLiteral("\"%1\"... (%2 characters)").arg(text.left(shown)).arg(text.size());
}

KUVATimings fromEnvironment()
{
    KUVATimings timings;
    if (!qEnvironmentVariableIsSet(KUVATimings::TestHookVariable))
        return timings;
    // Only tests set it; a panel that has it set by mistake says so, and a
    // value that cannot be read leaves the shipped timings alone.
    const QString text = qEnvironmentVariable(KUVATimings::TestHookVariable);
    QString problem;
    QStringList clamped;
    if (!KUVATimings::parse(text, &timings, &problem, &clamped)) {
        qCWarning(lcDBus).noquote() << "Test hook" << KUVATimings::TestHookVariable << "ignored:" << problem;
        return KUVATimings();
    }
    if (!clamped.isEmpty())
        qCWarning(lcDBus).noquote() << "Test hook" << KUVATimings::TestHookVariable
                                    << "out of range, taken at the bound:" << clamped.join(QLatin1Char(','));
    qCWarning(lcDBus) << "Test hook" << KUVATimings::TestHookVariable << "in effect:"
                      << qPrintable(timings.toString());
    return timings;
}

KUVATimings &theTimings()
{
    static KUVATimings timings = fromEnvironment();
    return timings;
}

} // namespace

const KUVATimings &KUVATimings::current()
{
    return theTimings();
}

void KUVATimings::set(const KUVATimings &timings)
{
    theTimings() = timings;
}

bool KUVATimings::parse(const QString &text, KUVATimings *timings, QString *problem, QStringList *clamped)
{
    QStringList clampedNames;
    KUVATimings parsed = *timings;
    const QStringList assignments = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &assignment : assignments) {
        const QString name = assignment.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = assignment.section(QLatin1Char('='), 1).trimmed();
        const Member *member = nullptr;
        for (const Member &candidate : members) {
            if (name == QLatin1String(candidate.name))
                member = &candidate;
        }
        if (!member) {
            *problem = QStringLiteral("unknown timing %1").arg(quoted(name));
            return false;
        }
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        if (!isNumber || number <= 0) {
            *problem = QStringLiteral("%1 needs a positive integer, not %2").arg(name, quoted(value));
            return false;
        }
        const int bounded = qBound(member->least, number, member->most);
        if (bounded != number)
            clampedNames << QStringLiteral("%1=%2").arg(name).arg(bounded);
        parsed.*(member->value) = bounded;
    }
    *timings = parsed;
    if (clamped)
        *clamped = clampedNames;
    return true;
}

QString KUVATimings::toString() const
{
    QStringList assignments;
    for (const Member &member : members)
        assignments << QStringLiteral("%1=%2").arg(QLatin1String(member.name)).arg(this->*(member.value));
    return assignments.join(QLatin1Char(','));
}
