#ifndef KUVAOBJECT_H
#define KUVAOBJECT_H

#include <QByteArray>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

class KuvaStandIn;

// One exported object of the stand-in service. It has the members of all
// three interfaces so that one class serves the generated adaptors; each
// instance carries only the adaptor of the interface at its path. Every
// call is first offered to the stand-in, which logs it and may answer it
// itself (error, wrong type, no answer).
class KuvaObject : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    explicit KuvaObject(KuvaStandIn *standIn);

    // com.tovi.KUVA
    int setSystemParameter(const QString &key, const QString &value);
    QString getSystemParameter(const QString &key);
    int setVolatileParameter(const QString &key, const QString &value);
    QString getVolatileParameter(const QString &key);
    QDBusObjectPath checkImage(const QString &imageType);
    int clearTimeCounters(int which);
    QDBusObjectPath downloadImage(const QString &imageType, const QString &source, const QString &sourceMd5,
                                  bool checkMd5);
    QString dualBootMode();
    QDBusObjectPath formatImage(const QString &imageType);
    int getBlightCounter();
    int getScreenOrientation();
    int getSysCounter();
    int lockScreen(const QString &display);
    int lockScreenSupported();
    void mouseNotification(int bPlugged);
    int mouseStatus(const QString &display);
    int restartSystem();
    int restartSystemWithImage(int imageType);
    int setScreenOrientation(int angle);
    int unlockScreen(const QString &display);
    QDBusObjectPath uploadImage(const QString &imageType, const QString &destination, bool checkMd5);
    QDBusObjectPath uploadRawImage(const QString &imageType, const QString &destination, bool checkMd5);
    int applyDefaultSettings();
    int loadMachineFile(const QByteArray &data);

    // com.tovi.KUVA.NFCReader
    int readJSON(QString &json);
    int start();
    int stop();

    // com.tovi.KUVA.SystemInfo
    QString infoJSON();

signals:
    void error(const QString &error);
    void mousePlugEvent(int bPlugged);
    void systemParameterChanged(const QString &key, const QString &value);
    void volatileParameterChanged(const QString &key, const QString &value);
    void notifyJSON(const QString &json);

private:
    int intAnswer();
    QString stringAnswer(const QString &value);
    QDBusObjectPath pathAnswer();
    template <typename T>
    T answer(const T &value);

    KuvaStandIn *standIn;
};

#endif // KUVAOBJECT_H
