#include "kuvatimings.h"

#include <QLoggingCategory>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcDBus)

const char *const KUVATimings::TestHookVariable = "TOVI_TEST_HOOK_TIMINGS";

namespace {

struct Member
{
    const char *name;
    int KUVATimings::*value;
};

const Member members[] = {
    {"replyTimeoutMs", &KUVATimings::replyTimeoutMs},
    {"serviceTestAttempts", &KUVATimings::serviceTestAttempts},
    {"serviceTestPauseMs", &KUVATimings::serviceTestPauseMs},
    {"settingsRetryMs", &KUVATimings::settingsRetryMs},
    {"nfcTickMs", &KUVATimings::nfcTickMs},
    {"nfcTicksPerCheck", &KUVATimings::nfcTicksPerCheck},
};

KUVATimings fromEnvironment()
{
    KUVATimings timings;
    if (!qEnvironmentVariableIsSet(KUVATimings::TestHookVariable))
        return timings;
    // Only tests set it; a panel that has it set by mistake says so, and a
    // value that cannot be read leaves the shipped timings alone.
    const QString text = qEnvironmentVariable(KUVATimings::TestHookVariable);
    QString problem;
    if (!KUVATimings::parse(text, &timings, &problem)) {
        qCWarning(lcDBus) << "Test hook" << KUVATimings::TestHookVariable << "ignored:" << problem;
        return KUVATimings();
    }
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

bool KUVATimings::parse(const QString &text, KUVATimings *timings, QString *problem)
{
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
            *problem = QStringLiteral("unknown timing \"%1\"").arg(name);
            return false;
        }
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        if (!isNumber || number <= 0) {
            *problem = QStringLiteral("%1 needs a positive integer, not \"%2\"").arg(name, value);
            return false;
        }
        parsed.*(member->value) = number;
    }
    *timings = parsed;
    return true;
}

QString KUVATimings::toString() const
{
    QStringList assignments;
    for (const Member &member : members)
        assignments << QStringLiteral("%1=%2").arg(QLatin1String(member.name)).arg(this->*(member.value));
    return assignments.join(QLatin1Char(','));
}
