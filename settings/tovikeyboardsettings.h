#ifndef TOVIKEYBOARDSETTINGS_H
#define TOVIKEYBOARDSETTINGS_H

#include <QObject>
#include <QString>
#include <QStringList>

// The keyboard's language settings and display size as last read from the
// platform service; the scene's QML singleton "Settings". Sends no change
// notifications: QML reads the properties when it evaluates them.
class ToviKeyboardSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList activeLocales READ activeLocales)
    Q_PROPERTY(QString locale READ locale)

public:
    ToviKeyboardSettings();

    static ToviKeyboardSettings *instance();

    Q_INVOKABLE bool update();
    Q_INVOKABLE bool updateLocale(const QString &newLocale);
    Q_INVOKABLE bool largeDisplay();

    QStringList activeLocales() const;
    QString locale() const;

    // The display diagonal that the system information text `info` gives
    // in {"video": {"inches": ...}}, or `unknown` when it gives none.
    static int displayInchesFromInfo(const QString &info, int unknown);

private:
    QStringList activeLocaleList;
    QString currentLocale;
    int displayInches;
};

#endif // TOVIKEYBOARDSETTINGS_H
