#include "kuvaobject.h"

#include "kuvastandin.h"

#include <QVariant>

namespace {

// What "wrongtype" sends instead of each reply type.
const QVariantList insteadOfInt{QStringLiteral("0")};
// Each list mismatches what it replaces: a number for a string or for an empty reply, a string for
// an int or a path, and for the int-and-string reply both types swapped.
const QVariantList insteadOfString{QVariant(0)};
const QVariantList insteadOfPath{QStringLiteral("/")};
const QVariantList insteadOfNothing{QVariant(0)};
const QVariantList insteadOfIntAndString{QStringLiteral("{}"), QVariant(0)};

// Every path-returning call answers with this same path, whatever its arguments.
const QDBusObjectPath imagePath(QStringLiteral("/"));

} // namespace

KuvaObject::KuvaObject(KuvaStandIn *standIn)
    : standIn(standIn)
{
}

// The reply value is ignored whenever the stand-in has taken over the reply.
int KuvaObject::intAnswer()
{
    if (!standIn->admit(*this, insteadOfInt))
        return 0;
    return answer(standIn->status(message().member()));
}

QString KuvaObject::stringAnswer(const QString &value)
{
    if (!standIn->admit(*this, insteadOfString))
        return QString();
    return answer(value);
}

QDBusObjectPath KuvaObject::pathAnswer()
{
    if (!standIn->admit(*this, insteadOfPath))
        return QDBusObjectPath();
    return answer(imagePath);
}

template <typename T>
T KuvaObject::answer(const T &value)
{
    // A slow service: the reply leaves later, the value is the one of now.
    standIn->answerLater(*this, {QVariant::fromValue(value)});
    return value;
}

int KuvaObject::setSystemParameter(const QString &key, const QString &value)
{
    if (!standIn->admit(*this, insteadOfInt))
        return 0;
    const int status = standIn->status(message().member());
    // A non-zero status means the service refused the value.
    if (status == 0) {
        // Stored and signalled before the reply is queued, so a getSystemParameter call arriving
        // next already reads the new value.
        standIn->setParameter(key, value);
        emit systemParameterChanged(key, value);
    }
    return answer(status);
}

QString KuvaObject::getSystemParameter(const QString &key)
{
    return stringAnswer(standIn->parameter(key));
}

int KuvaObject::setVolatileParameter(const QString &key, const QString &value)
{
    if (!standIn->admit(*this, insteadOfInt))
        return 0;
    const int status = standIn->status(message().member());
    if (status == 0) {
        standIn->setVolatileParameter(key, value);
        emit volatileParameterChanged(key, value);
    }
    return answer(status);
}

QString KuvaObject::getVolatileParameter(const QString &key)
{
    return stringAnswer(standIn->volatileParameter(key));
}

QDBusObjectPath KuvaObject::checkImage(const QString &)
{
    return pathAnswer();
}

int KuvaObject::clearTimeCounters(int)
{
    return intAnswer();
}

QDBusObjectPath KuvaObject::downloadImage(const QString &, const QString &, const QString &, bool)
{
    return pathAnswer();
}

QString KuvaObject::dualBootMode()
{
    return stringAnswer(QString());
}

QDBusObjectPath KuvaObject::formatImage(const QString &)
{
    return pathAnswer();
}

int KuvaObject::getBlightCounter()
{
    return intAnswer();
}

int KuvaObject::getScreenOrientation()
{
    return intAnswer();
}

int KuvaObject::getSysCounter()
{
    return intAnswer();
}

int KuvaObject::lockScreen(const QString &)
{
    return intAnswer();
}

int KuvaObject::lockScreenSupported()
{
    return intAnswer();
}

void KuvaObject::mouseNotification(int)
{
    if (standIn->admit(*this, insteadOfNothing))
        standIn->answerLater(*this, {});
}

int KuvaObject::mouseStatus(const QString &)
{
    return intAnswer();
}

int KuvaObject::restartSystem()
{
    return intAnswer();
}

int KuvaObject::restartSystemWithImage(int)
{
    return intAnswer();
}

int KuvaObject::setScreenOrientation(int)
{
    return intAnswer();
}

int KuvaObject::unlockScreen(const QString &)
{
    return intAnswer();
}

QDBusObjectPath KuvaObject::uploadImage(const QString &, const QString &, bool)
{
    return pathAnswer();
}

QDBusObjectPath KuvaObject::uploadRawImage(const QString &, const QString &, bool)
{
    return pathAnswer();
}

int KuvaObject::applyDefaultSettings()
{
    return intAnswer();
}

int KuvaObject::loadMachineFile(const QByteArray &)
{
    return intAnswer();
}

int KuvaObject::readJSON(QString &json)
{
    if (!standIn->admit(*this, insteadOfIntAndString))
        return 0;
    json = standIn->lastNotification();
    const int status = standIn->status(message().member());
    standIn->answerLater(*this, {status, json});
    return status;
}

int KuvaObject::start()
{
    return intAnswer();
}

int KuvaObject::stop()
{
    return intAnswer();
}

QString KuvaObject::infoJSON()
{
    return stringAnswer(standIn->systemInfo());
}
