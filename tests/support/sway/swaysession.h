#ifndef SWAYSESSION_H
#define SWAYSESSION_H

#include "wlrootssession.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

// A stock sway (1.7 on Debian 12, 1.10 on Debian 13) nested in the test
// compositor, with its IPC socket for swaymsg. sway refuses to run as root.
class SwaySession : public WlrootsSession
{
    Q_OBJECT

public:
    explicit SwaySession(TestCompositor &outer, QObject *parent = nullptr);
    ~SwaySession() override;

    // Whether the next start() runs Xwayland for X11 applications (off by
    // default); they are started with exec().
    void setXwayland(bool on) { m_xwayland = on; }
    // Runs a shell command through sway, as its own bindings would: with
    // sway's environment (DISPLAY for Xwayland among it).
    bool exec(const QString &command) const;

    // swaymsg with these arguments; its output, parsed when it is JSON.
    QByteArray swaymsg(const QStringList &args) const;
    // The layout rectangle of the application with that app_id or title,
    // or an empty one.
    QRect windowRect(const QString &appId) const;
    // The titles of the application windows sway shows.
    QStringList windowTitles() const;

protected:
    QString name() const override;
    QStringList prepare(const QString &dir) override;
    bool socketsReady(const QString &runtimeDir) override;

private:
    QString m_ipc;
    bool m_xwayland = false;
};

#endif // SWAYSESSION_H
