#ifndef KEYBOARDSUBJECT_H
#define KEYBOARDSUBJECT_H

#include "subject.h"

// tovi_keyboard as shipped, as the compositor's input method, with the
// stand-in platform service on the bus.
class KeyboardSubject : public Subject
{
public:
    KeyboardSubject(const QString &program, ChildProcess *standIn);

    bool hasNfc() const override { return true; }
    bool readTag(double *latencyMs) override;
    bool hasService() const override { return true; }
    bool setService(Service service) override;
    QString tickingThread() const override { return QStringLiteral("NFCThread"); }

    // The tag the stand-in reports, and the text it should type.
    static QByteArray tagNotification();
    static QByteArray tagText();

protected:
    void adaptEnvironment(QProcessEnvironment *env) const override;

private:
    bool tellStandIn(const QByteArray &command);

    ChildProcess *standIn;
};

#endif // KEYBOARDSUBJECT_H
