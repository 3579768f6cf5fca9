#ifndef KUVAOUTAGELOG_H
#define KUVAOUTAGELOG_H

#include <QByteArray>
#include <QDebug>
#include <QSet>

class QLoggingCategory;

// The messages about a service that is away or not answering, once per
// outage: while it stays away the keyboard keeps trying (a panel retries
// every few seconds, the NFC thread every ten), and a warning for every try
// would fill a panel's journal. The first report of a text is a warning,
// later ones of the same text go to debug until the service answers again.
class KUVAOutageLog
{
public:
    explicit KUVAOutageLog(const QLoggingCategory &category);

    // A message that starts with `text`, at warning level the first time
    // since the last answer, at debug level after that; stream the details
    // into it.
    QDebug report(const char *text);
    // The service answered. True when there had been anything to report, so
    // that the caller can say the service is back.
    bool answered();

private:
    const QLoggingCategory &category;
    QSet<QByteArray> reported;
};

#endif // KUVAOUTAGELOG_H
