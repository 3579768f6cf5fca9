#include "kuvastandin.h"

#include "kuva_adaptor.h"
#include "kuvaobject.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Name owned on the bus by acquireName and given up by the "drop" command.
const QString serviceName = QStringLiteral("com.tovi.KUVA");
// Error name used for every call that the Error mode or "fail-start" fails.
const QString failureName = QStringLiteral("com.tovi.KUVA.Error.Failed");

// Collects only the slots declared by the adaptor class itself: starting at methodOffset skips
// those inherited from its bases. Only the name is kept, so two overloads count once. The set is
// used to check the METHOD argument of the mode, result and held commands.
void addMethodNames(const QMetaObject &adaptor, QSet<QString> &names)
{
    for (int i = adaptor.methodOffset(); i < adaptor.methodCount(); ++i) {
        const QMetaMethod method = adaptor.method(i);
        if (method.methodType() == QMetaMethod::Slot)
            names.insert(QString::fromLatin1(method.name()));
    }
}

// One line per value, so a newline inside a value must not end the line.
QString escaped(QString text)
{
    // Backslashes go first; otherwise the backslash written for a newline would be doubled again.
    // A value holding a real newline becomes a backslash and "n", while a value holding a
    // backslash and "n" becomes two backslashes and "n", so the two stay apart.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// Renders one call argument for the "call" log line.
QString describe(const QVariant &value)
{
    // Object paths are logged as their bare path text.
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    // Byte arrays, such as the data passed to loadMachineFile, are logged as hex so that no byte
    // can break the line.
    if (value.userType() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toHex());
    // Booleans are logged as true or false.
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Anything else is logged as its string form, escaped.
    return escaped(value.toString());
}

// "KEY VALUE": the value is everything after the blank that ends the key,
// so it may be empty or begin with blanks.
void splitKeyValue(const QString &rest, QString *key, QString *value)
{
    // Only the first blank splits: "a b c" gives key "a" and value "b c"; "a" alone gives key "a"
    // and an empty value.
    const int blank = rest.indexOf(QLatin1Char(' '));
    *key = blank < 0 ? rest : rest.left(blank);
    *value = blank < 0 ? QString() : rest.mid(blank + 1);
}

} // namespace

KuvaStandIn::KuvaStandIn(QObject *parent)
    : QObject(parent)
    , bus(QDBusConnection::systemBus())
    , mainObject(new KuvaObject(this))
    , nfcReaderObject(new KuvaObject(this))
    , systemInfoObject(new KuvaObject(this))
    , defaultMode(Mode::Normal)
    , startFailuresLeft(0)
    , replyDelayMs(0)
    , stdinNotifier(nullptr)
{
    // Each path carries only its own interface, as on the panel.
    new KUVAAdaptor(mainObject);
    // Each object gets exactly one adaptor, so registering with ExportAdaptors shows only that
    // interface at its path.
    new NFCReaderAdaptor(nfcReaderObject);
    new SystemInfoAdaptor(systemInfoObject);

    // The names from all three adaptors go into one set, so a command can name a method of any
    // interface.
    addMethodNames(KUVAAdaptor::staticMetaObject, methodNames);
    addMethodNames(NFCReaderAdaptor::staticMetaObject, methodNames);
    addMethodNames(SystemInfoAdaptor::staticMetaObject, methodNames);
}

// Deleting a child QObject removes it from this object's children first, so these objects are not
// deleted a second time by the QObject destructor.
KuvaStandIn::~KuvaStandIn()
{
    delete mainObject;
    delete nfcReaderObject;
    delete systemInfoObject;
}

// Reads the seed JSON file; on failure writes the reason to problem and leaves any values set
// before untouched.
bool KuvaStandIn::seedFromFile(const QString &path, QString *problem)
{
    QFile file(path);
    // An unreadable file stops here with the file's own error text.
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument seed = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Bad JSON and valid JSON whose top level is not an object both fail; the parse error text is
    // used when there is one.
    if (!seed.isObject()) {
        *problem = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                : QStringLiteral("top level is not an object");
        return false;
    }
    // A missing "parameters" member gives an empty object, so nothing is set. A value that is not
    // a JSON string is stored as an empty string.
    const QJsonObject values = seed.object().value(QStringLiteral("parameters")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        setParameter(it.key(), it.value().toString());

    // systemInfo may be an object, stored as compact JSON text, or a string stored as given; any
    // other kind leaves the info unchanged.
    const QJsonValue systemInfo = seed.object().value(QStringLiteral("systemInfo"));
    if (systemInfo.isObject())
        setSystemInfo(QString::fromUtf8(QJsonDocument(systemInfo.toObject()).toJson(QJsonDocument::Compact)));
    else if (systemInfo.isString())
        setSystemInfo(systemInfo.toString());
    return true;
}

void KuvaStandIn::setParameter(const QString &key, const QString &value)
{
    // Insert replaces any earlier value for the same key.
    parameters.insert(key, value);
}

QString KuvaStandIn::parameter(const QString &key) const
{
    // A key never set reads as an empty string.
    return parameters.value(key);
}

void KuvaStandIn::setVolatileParameter(const QString &key, const QString &value)
{
    volatileParameters.insert(key, value);
}

QString KuvaStandIn::volatileParameter(const QString &key) const
{
    return volatileParameters.value(key);
}

void KuvaStandIn::setSystemInfo(const QString &text)
{
    info = text;
}

QString KuvaStandIn::systemInfo() const
{
    return info;
}

QString KuvaStandIn::lastNotification() const
{
    return notification;
}

int KuvaStandIn::status(const QString &method) const
{
    // A method without a "result" command answers 0.
    return statuses.value(method, 0);
}

bool KuvaStandIn::start()
{
    // With no system bus there is nothing to serve, so start fails before exporting.
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tovi-kuva-standin: no system bus: %s\n", qPrintable(bus.lastError().message()));
        return false;
    }
    // The paths are exported before the name is taken, so a client that sees the name can already
    // reach all three objects. The chain stops at the first path that fails.
    const bool exported = bus.registerObject(QStringLiteral("/"), mainObject, QDBusConnection::ExportAdaptors)
        && bus.registerObject(QStringLiteral("/NFCReader"), nfcReaderObject, QDBusConnection::ExportAdaptors)
        && bus.registerObject(QStringLiteral("/SystemInfo"), systemInfoObject, QDBusConnection::ExportAdaptors);
    if (!exported) {
        std::fprintf(stderr, "tovi-kuva-standin: cannot export the objects\n");
        return false;
    }
    // "ready" is printed only once the name is owned, so a driver can wait for that line before
    // calling.
    return acquireName();
}

// Also used by the "return" command to take the name back after "drop".
bool KuvaStandIn::acquireName()
{
    if (!bus.registerService(serviceName)) {
        std::fprintf(stderr, "tovi-kuva-standin: cannot own %s: %s\n", qPrintable(serviceName),
                     qPrintable(bus.lastError().message()));
        return false;
    }
    say(QStringLiteral("ready"));
    return true;
}

void KuvaStandIn::listenOnStdin()
{
    // The notifier fires when stdin is readable, including at end of input.
    stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdinNotifier, &QSocketNotifier::activated, this, &KuvaStandIn::readStdin);
}

void KuvaStandIn::readStdin()
{
    char chunk[4096];
    // One read per wake-up; a line longer than the chunk is put together in stdinBuffer over
    // several wake-ups.
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got > 0)
        stdinBuffer.append(chunk, int(got));

    int end;
    // Runs each complete line in order; a partial last line waits in the buffer for its newline.
    while ((end = stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(stdinBuffer.left(end));
        stdinBuffer.remove(0, end + 1);
        runCommand(line);
    }

    // Whoever drives us has gone: a test that died must not leave us behind.
    if (got <= 0) {
        // Disabled first, so that at end of input the notifier cannot fire again while the event
        // loop winds down.
        stdinNotifier->setEnabled(false);
        // A last command without a closing newline still runs before the quit.
        if (!stdinBuffer.isEmpty())
            runCommand(QString::fromUtf8(stdinBuffer));
        QCoreApplication::quit();
    }
}

// Parses "VERB REST" and splits REST again into KEY and VALUE; each verb uses whichever of them it
// needs. A command that succeeds gets "ok VERB", one that fails gets an "error" line and no "ok".
void KuvaStandIn::runCommand(const QString &line)
{
    const int blank = line.indexOf(QLatin1Char(' '));
    const QString verb = blank < 0 ? line : line.left(blank);
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1);
    QString key;
    QString value;
    splitKeyValue(rest, &key, &value);

    // An empty line is ignored without any answer.
    if (verb.isEmpty())
        return;

    // set, unset and get need a key; without one they fall through to "unknown command".
    if (verb == QLatin1String("set") && !key.isEmpty()) {
        setParameter(key, value);
    } else if (verb == QLatin1String("unset") && !key.isEmpty()) {
        parameters.remove(key);
    } else if (verb == QLatin1String("get") && !key.isEmpty()) {
        say(QStringLiteral("value %1 %2").arg(key, escaped(parameters.value(key))));
    } else if (verb == QLatin1String("info")) {
        // info and notify take the whole rest, blanks included.
        setSystemInfo(rest);
    } else if (verb == QLatin1String("notify")) {
        notification = rest;
        // The text is both kept for lastNotification and emitted as a signal from the object at
        // /NFCReader.
        emit nfcReaderObject->notifyJSON(rest);
    } else if (verb == QLatin1String("mode")) {
        // "mode METHOD MODE", where METHOD may be "*" for every method.
        if (!setMode(key, value)) {
            say(QStringLiteral("error unknown method or mode: %1").arg(rest));
            return;
        }
    } else if (verb == QLatin1String("result")) {
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        // The method must be a known adaptor slot name and the value an integer, e.g. "result
        // restartSystem 3".
        if (!methodNames.contains(key) || !isNumber) {
            say(QStringLiteral("error usage: result METHOD INTEGER"));
            return;
        }
        statuses.insert(key, number);
    } else if (verb == QLatin1String("fail-start")) {
        bool isNumber = false;
        const int count = rest.toInt(&isNumber);
        // "always" is stored as -1 and "never" as 0; a count n fails the next n calls of start.
        // "always" and "never" are tested before the number, since neither parses as one.
        if (rest == QLatin1String("always"))
            startFailuresLeft = -1;
        else if (rest == QLatin1String("never"))
            startFailuresLeft = 0;
        else if (isNumber && count >= 0)
            startFailuresLeft = count;
        else {
            say(QStringLiteral("error usage: fail-start N|always|never"));
            return;
        }
    } else if (verb == QLatin1String("delay")) {
        bool isNumber = false;
        const int ms = rest.toInt(&isNumber);
        // A delay of 0 turns holding off for calls that come later; replies already held still
        // wait for their timer or a release.
        if (!isNumber || ms < 0) {
            say(QStringLiteral("error usage: delay MS"));
            return;
        }
        replyDelayMs = ms;
    } else if (verb == QLatin1String("release")) {
        // Sends every held reply at once, lowest id, and so oldest, first; each sendDelayed
        // removes its entry, so the loop ends.
        while (!delayedReplies.isEmpty())
            sendDelayed(delayedReplies.firstKey());
    } else if (verb == QLatin1String("held")) {
        // The METHOD here is the whole rest of the line.
        if (!methodNames.contains(rest)) {
            say(QStringLiteral("error usage: held METHOD"));
            return;
        }
        // Prints the replies held now and the most held at once. Then the maximum is reset to the
        // current count, so the next "held" reports only what happened since.
        say(QStringLiteral("held %1 %2 %3").arg(rest).arg(heldNow.value(rest)).arg(heldMost.value(rest)));
        heldMost.insert(rest, heldNow.value(rest));
    } else if (verb == QLatin1String("drop")) {
        // The objects stay exported; only the name goes, so clients lose the service until
        // "return".
        bus.unregisterService(serviceName);
    } else if (verb == QLatin1String("return")) {
        if (!acquireName()) {
            say(QStringLiteral("error cannot own %1 again").arg(serviceName));
            return;
        }
    } else if (verb == QLatin1String("quit")) {
        // quit answers for itself and returns, so the generic "ok" below is not printed as well.
        say(QStringLiteral("ok quit"));
        QCoreApplication::quit();
        return;
    } else {
        // The whole line is echoed escaped, so the error stays one line.
        say(QStringLiteral("error unknown command: %1").arg(escaped(line)));
        return;
    }
    say(QStringLiteral("ok ") + verb);
}

// Fails on an unknown mode name or an unknown method, and then leaves every mode unchanged.
bool KuvaStandIn::setMode(const QString &method, const QString &modeName)
{
    Mode mode;
    if (modeName == QLatin1String("normal"))
        mode = Mode::Normal;
    else if (modeName == QLatin1String("hang"))
        mode = Mode::Hang;
    else if (modeName == QLatin1String("error"))
        mode = Mode::Error;
    else if (modeName == QLatin1String("wrongtype"))
        mode = Mode::WrongType;
    else
        return false;

    // "*" drops all per-method modes, so afterwards every method follows the new default.
    if (method == QLatin1String("*")) {
        modes.clear();
        defaultMode = mode;
        return true;
    }
    if (!methodNames.contains(method))
        return false;
    // A per-method mode takes precedence over the default until the next "mode * ...".
    modes.insert(method, mode);
    return true;
}

bool KuvaStandIn::admit(const QDBusContext &context, const QVariantList &wrongReply)
{
    // The member name of the incoming message picks the per-method mode.
    const QDBusMessage &call = context.message();
    const QString method = call.member();

    // Logs "call METHOD ARG ...", one described argument per blank.
    QString line = QStringLiteral("call ") + method;
    const QVariantList arguments = call.arguments();
    for (const QVariant &argument : arguments)
        line += QLatin1Char(' ') + describe(argument);
    say(line);

    Mode mode = modes.value(method, defaultMode);
    // A pending start failure overrides any mode of start. With "fail-start 2", the first two
    // start calls fail and the third follows its mode; -1 never counts down, so every call fails.
    if (method == QLatin1String("start") && startFailuresLeft != 0) {
        if (startFailuresLeft > 0)
            --startFailuresLeft;
        mode = Mode::Error;
    }

    switch (mode) {
    case Mode::Normal:
        return true;
    case Mode::Error:
        // The error reply goes out at once, and the false return makes the caller skip its normal
        // reply.
        context.sendErrorReply(failureName, QStringLiteral("stand-in: %1 fails on request").arg(method));
        return false;
    case Mode::Hang:
        // Kept, never answered: the caller's timeout (or the bus's
        // reply_timeout) ends the wait while our event loop runs on.
        context.setDelayedReply(true);
        heldCalls.append(call);
        holdReply(method);
        return false;
    case Mode::WrongType:
        // A reply made from wrongReply is sent in place of the normal one; the delayed flag keeps
        // Qt from sending a second reply.
        context.setDelayedReply(true);
        context.connection().send(call.createReply(wrongReply));
        return false;
    }
    return true;
}

void KuvaStandIn::answerLater(const QDBusContext &context, const QVariantList &reply)
{
    // With no delay set, the caller's normal return value is sent as usual.
    if (replyDelayMs <= 0)
        return;
    context.setDelayedReply(true);
    const QString method = context.message().member();
    holdReply(method);
    // Ids only grow, so the map's key order is arrival order.
    const quint64 id = nextDelayedId++;
    delayedReplies.insert(id, {context.connection(), context.message().createReply(reply), method});
    // The timer finds nothing to send if a release sent the reply first.
    QTimer::singleShot(replyDelayMs, this, [this, id] { sendDelayed(id); });
}

void KuvaStandIn::sendDelayed(quint64 id)
{
    // An unknown id means the reply has already gone.
    const auto found = delayedReplies.find(id);
    if (found == delayedReplies.end())
        return;
    const DelayedReply reply = found.value();
    // Removed before sending, so release's loop over the first key always advances.
    delayedReplies.erase(found);
    reply.connection.send(reply.message);
    // Sending lowers the count of replies held for the method.
    --heldNow[reply.method];
}

void KuvaStandIn::holdReply(const QString &method)
{
    // Counts one more held reply and raises the high-water mark; e.g. three calls held and none
    // sent gives 3 now and 3 at most.
    const int now = ++heldNow[method];
    if (now > heldMost.value(method))
        heldMost.insert(method, now);
}

void KuvaStandIn::say(const QString &line)
{
    // Each line is written and flushed whole, so a driver reading a pipe sees it at once and lines
    // never interleave.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
