#ifndef KUVADBUSCLIENT_H
#define KUVADBUSCLIENT_H

#include <QMutex>
#include <QObject>
#include <QString>

class ComToviKUVAInterface;
class ComToviKUVANFCReaderInterface;
class ComToviKUVASystemInfoInterface;

// The process's one link to the platform service com.tovi.KUVA on the system
// bus. init() connects and tests the service; the accessors are synchronous
// calls made under the same lock, from the main thread or the NFC thread.
class KUVADBusClient : public QObject
{
    Q_OBJECT

public:
    static KUVADBusClient *instance();
    ~KUVADBusClient() override;

    bool init();

    QString systemInfo();
    // `ok`, when given, tells a value the service sent (which may be empty)
    // from the default given for an error reply or no connection.
    QString layout(bool *ok = nullptr);
    int setLayout(const QString &newLayout);
    QString activeLayouts(bool *ok = nullptr);
    bool nfcAutostart();

signals:
    void nfcNewNotification(const QString &json);

public slots:
    void nfcReceivedNotifyJSON(const QString &json);

private:
    KUVADBusClient();
    void deleteInterfaces();

    ComToviKUVAInterface *mainInterface;
    ComToviKUVASystemInfoInterface *systemInfoInterface;
    ComToviKUVANFCReaderInterface *nfcReaderInterface;
    QMutex mutex;
};

#endif // KUVADBUSCLIENT_H
