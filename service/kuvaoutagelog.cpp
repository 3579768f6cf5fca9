/*
 * Warns once per report text during an outage and logs repeats at debug; answered() forgets the
 * texts, so the next outage warns again.
 */
#include "kuvaoutagelog.h"

#include <QLoggingCategory>

KUVAOutageLog::KUVAOutageLog(const QLoggingCategory &category)
    : category(category)
{
}

QDebug KUVAOutageLog::report(const char *text)
{
    const QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    // Tested before the insert; texts are compared by their bytes, not by pointer.
    const bool first = !reported.contains(QByteArray(text));
    reported.insert(QByteArray(text));
    QDebug message = first ? logger.warning(category) : logger.debug(category);
    message << text;
    return message;
}

bool KUVAOutageLog::answered()
{
    const bool hadReports = !reported.isEmpty();
    reported.clear();
    return hadReports;
}
