#ifndef LABWCSESSION_H
#define LABWCSESSION_H

#include "wlrootssession.h"

#include <QString>
#include <QStringList>

// A stock labwc (0.8 on Debian 13; Debian 12 has none) nested in the test
// compositor. labwc has no output settings of its own: wlr-randr, started by
// its autostart file, gives its output the session's size.
class LabwcSession : public WlrootsSession
{
    Q_OBJECT

public:
    explicit LabwcSession(TestCompositor &outer, QObject *parent = nullptr);
    ~LabwcSession() override;

    // Whether labwc and wlr-randr are installed.
    static bool isAvailable();

protected:
    QString name() const override;
    QStringList prepare(const QString &dir) override;
};

#endif // LABWCSESSION_H
