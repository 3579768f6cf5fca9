#ifndef TOVIKEYBOARDSETTINGS_H
#define TOVIKEYBOARDSETTINGS_H

#include "kuvaoutagelog.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The keyboard's language settings and display size as last read from the
// platform service; the scene's QML singleton "Settings". Reading never
// blocks: update() asks the service and answers with what is known, and
// readFinished() tells when the service's answer is in.
class ToviKeyboardSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList activeLocales READ activeLocales)
    Q_PROPERTY(QString locale READ locale)

public:
    ToviKeyboardSettings();

    static ToviKeyboardSettings *instance();

    // Asks the service for fresh settings (when connected; otherwise starts
    // connecting) and returns whether the latest answer gave fresh settings.
    Q_INVOKABLE bool update();
    // Sends the locale chosen on the keyboard to the service; true when it
    // was sent. A refusal is reported in the log when the answer comes.
    Q_INVOKABLE bool updateLocale(const QString &newLocale);
    Q_INVOKABLE bool largeDisplay();

    QStringList activeLocales() const;
    QString locale() const;
    // A read of the service's settings is out, or one is to follow it.
    bool isReading() const { return reading; }

    // The display diagonal that the system information text `info` gives
    // in {"video": {"inches": ...}}, or `unknown` when it gives none.
    static int displayInchesFromInfo(const QString &info, int unknown);

signals:
    // A read of the service's settings has ended. `fresh` tells whether it
    // gave fresh settings, which are then in effect; otherwise the settings
    // are as they were, or (an empty system information) only the locales
    // were taken.
    void readFinished(bool fresh);

private:
    void read();

    QStringList activeLocaleList;
    QString currentLocale;
    int displayInches;
    // The system information as last read, to tell a new one.
    QString lastInfo;
    bool fresh = false;
    // One read is out at a time; a read asked for meanwhile (a show, a new
    // service owner) follows it, however many were asked for.
    bool reading = false;
    bool readAgain = false;
    // Counts the layouts written. A read sent before a write is answered
    // with the layout as it was before the write; its answer is not taken.
    quint64 writesSent = 0;
    // Repeated failures are logged once: the layouts until they are read
    // again, the system information (which an older service lacks) until
    // it is read.
    KUVAOutageLog layoutsLog;
    KUVAOutageLog infoLog;
};

#endif // TOVIKEYBOARDSETTINGS_H
