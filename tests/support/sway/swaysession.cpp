#include "swaysession.h"

#include "testcompositor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSway, "tovi.tests.sway")

namespace {

// The user sway and its applications run as; it exists on every Debian.
const char SessionUser[] = "nobody";

// No animations, no borders, no bar: what the test compositor shows is what
// the test has just done. Focus moves only where the test clicks.
const char Config[] = "output WL-1 mode 800x480 position 0 0\n"
                      "default_border none\n"
                      "default_floating_border none\n"
                      "focus_follows_mouse no\n";

bool chown(const QString &path, uint uid, uint gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

bool chmod(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QRect findApp(const QJsonObject &node, const QString &appId)
{
    if (node.value(QStringLiteral("app_id")).toString() == appId
        || node.value(QStringLiteral("name")).toString() == appId) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                     rect.value(QStringLiteral("width")).toInt(),
                     rect.value(QStringLiteral("height")).toInt());
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QRect found = findApp(child.toObject(), appId);
            if (!found.isNull())
                return found;
        }
    }
    return QRect();
}

void collectTitles(const QJsonObject &node, QStringList *titles)
{
    // Windows are the nodes with a process; the rest are outputs and containers.
    if (node.contains(QLatin1String("pid")))
        *titles << node.value(QStringLiteral("name")).toString();
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectTitles(child.toObject(), titles);
    }
}

} // namespace

SwaySession::SwaySession(TestCompositor &outer, QObject *parent)
    : QObject(parent)
    , m_outer(outer)
{
    if (const passwd *user = getpwnam(SessionUser)) {
        m_uid = user->pw_uid;
        m_gid = user->pw_gid;
    }
}

SwaySession::~SwaySession()
{
    stop();
}

QString SwaySession::runtimeDir() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("runtime")) : QString();
}

QString SwaySession::writableFile(const QString &name) const
{
    return m_dir ? m_dir->filePath(QStringLiteral("files/") + name) : QString();
}

QString SwaySession::readFile(const QString &name) const
{
    QFile file(writableFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool SwaySession::start()
{
    stop();
    if (m_uid == 0) {
        qCWarning(lcSway) << "no user" << SessionUser << "to run sway as";
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-sway-XXXXXX"));
    if (!m_dir->isValid())
        return false;
    // The session's user walks into our folder but lists nothing of it;
    // its own folders are its alone.
    chmod(m_dir->path(), 0711);
    for (const char *sub : {"runtime", "home", "files"}) {
        const QString path = m_dir->filePath(QLatin1String(sub));
        if (!QDir().mkpath(path) || !chown(path, m_uid, m_gid) || !chmod(path, 0700)) {
            qCWarning(lcSway) << "cannot prepare" << path;
            return false;
        }
    }
    QFile config(m_dir->filePath(QStringLiteral("config")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(Config);
    config.write(m_xwayland ? "xwayland enable\n" : "xwayland disable\n");
    config.close();
    chmod(config.fileName(), 0644);

    // sway connects to the test compositor as the session's user.
    const QString outerSocket = m_outer.runtimeDir() + QLatin1Char('/') + m_outer.waylandDisplay();
    chmod(m_outer.runtimeDir(), 0711);
    chmod(outerSocket, 0777);

    QProcessEnvironment env = sessionEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), outerSocket);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));

    m_sway = new QProcess(this);
    m_sway->setProcessEnvironment(env);
    m_sway->setProcessChannelMode(QProcess::MergedChannels);
    m_sway->setStandardOutputFile(m_dir->filePath(QStringLiteral("sway.log")));
    m_outer.clearEvents();
    const QStringList command = asSessionUser(QStringLiteral("sway"),
                                              {QStringLiteral("-c"), config.fileName()});
    m_sway->start(command.first(), command.mid(1));
    if (!m_sway->waitForStarted(5000)) {
        qCWarning(lcSway) << "cannot start sway:" << m_sway->errorString();
        return false;
    }
    QStringList mapped;
    if (!m_outer.waitForEvent(QStringLiteral("map"), &mapped, 15000) || !findSockets()) {
        qCWarning(lcSway).noquote() << "sway did not come up; its log:\n" << log();
        return false;
    }
    // map <id> <app_id> <title> <x> <y> <w> <h> ...
    m_output = QRect(mapped.value(3).toInt(), mapped.value(4).toInt(), mapped.value(5).toInt(),
                     mapped.value(6).toInt());
    if (m_output.size() != QSize(OutputWidth, OutputHeight)) {
        qCWarning(lcSway) << "sway's output is" << m_output << "on the test compositor";
        return false;
    }
    // sway's Wayland backend does not move its pointer where the test
    // compositor's enters its window: a first click would land where the
    // pointer was before. One on the empty workspace brings it in.
    return tap(QPoint(OutputWidth / 2, OutputHeight / 2));
}

bool SwaySession::findSockets()
{
    QElapsedTimer clock;
    clock.start();
    const QDir runtime(runtimeDir());
    while (clock.elapsed() < 15000) {
        const QStringList wayland = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
        const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        for (const QString &name : wayland) {
            if (!name.endsWith(QLatin1String(".lock")) && !ipc.isEmpty()) {
                m_socket = name;
                m_ipc = runtime.filePath(ipc.first());
                return true;
            }
        }
        QTest::qWait(20);
    }
    return false;
}

bool SwaySession::isRunning() const
{
    return m_sway && m_sway->state() != QProcess::NotRunning;
}

bool SwaySession::stop()
{
    bool ended = true;
    if (m_keyboard) {
        if (m_keyboard->state() != QProcess::NotRunning) {
            m_keyboard->terminate();
            if (!m_keyboard->waitForFinished(10000))
                m_keyboard->kill();
            m_keyboard->waitForFinished(3000);
        }
        readKeyboard();
        delete m_keyboard;
        m_keyboard = nullptr;
    }
    for (QProcess *client : qAsConst(m_clients)) {
        if (client->state() != QProcess::NotRunning) {
            client->terminate();
            if (!client->waitForFinished(5000))
                client->kill();
            client->waitForFinished(3000);
        }
        delete client;
    }
    m_clients.clear();
    if (m_sway) {
        if (m_sway->state() != QProcess::NotRunning) {
            m_sway->terminate();
            if (!m_sway->waitForFinished(10000)) {
                qCWarning(lcSway) << "sway did not quit; killing it";
                m_sway->kill();
                m_sway->waitForFinished(3000);
                ended = false;
            }
        }
        delete m_sway;
        m_sway = nullptr;
    }
    return ended;
}

QProcessEnvironment SwaySession::sessionEnvironment() const
{
    // Nothing of the test's own set-up: a session as a service starts it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), m_dir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

QStringList SwaySession::asSessionUser(const QString &program, const QStringList &args) const
{
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), program}
           + args;
}

QProcess *SwaySession::startClient(const QString &program, const QStringList &args,
                                   const QProcessEnvironment &extra)
{
    QProcessEnvironment env = sessionEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // GTK's accessibility bus and settings daemon are not there; without
    // these it waits for them.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    auto *client = new QProcess(this);
    client->setProcessEnvironment(env);
    client->setWorkingDirectory(m_dir->filePath(QStringLiteral("files")));
    client->setStandardErrorFile(m_dir->filePath(QStringLiteral("clients.log")), QIODevice::Append);
    const QStringList command = asSessionUser(program, args);
    client->start(command.first(), command.mid(1));
    if (!client->waitForStarted(5000))
        qCWarning(lcSway) << "cannot start" << program << client->errorString();
    m_clients << client;
    return client;
}

QProcessEnvironment SwaySession::keyboardEnvironment(const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "QT_WAYLAND_SHELL_INTEGRATION",
                             "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "TOVI_COMPOSITOR_CONTROL"})
        env.remove(QString::fromLatin1(name));
    // What an integrator's sway config gives it: the two Qt settings the
    // README names, sway's socket, nothing about the mode.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("qtvirtualkeyboard"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tovi.*.debug=true"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    return env;
}

QString SwaySession::keyboardPath()
{
    return QStringLiteral(TOVI_KEYBOARD_PATH);
}

bool SwaySession::startKeyboard(const QProcessEnvironment &extra, bool waitForStart)
{
    const QProcessEnvironment env = keyboardEnvironment(extra);
    if (m_keyboard) {
        // The one running goes first, the usual way: the seat is free then.
        m_keyboard->terminate();
        if (!m_keyboard->waitForFinished(10000))
            m_keyboard->kill();
        m_keyboard->waitForFinished(3000);
        delete m_keyboard;
    }
    m_keyboardLines.clear();
    m_keyboardPartial.clear();
    m_keyboardTaken = 0;
    m_keyboard = new QProcess(this);
    m_keyboard->setProcessEnvironment(env);
    m_keyboard->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_keyboard, &QProcess::readyRead, this, &SwaySession::readKeyboard);
    m_keyboard->start(keyboardPath(), QStringList());
    if (!m_keyboard->waitForStarted(5000))
        return false;
    return !waitForStart
           || waitForKeyboardLog(QRegularExpression(QStringLiteral("tovi.keyboard.keyboard: Started")),
                                 30000);
}

void SwaySession::readKeyboard()
{
    if (!m_keyboard)
        return;
    m_keyboardPartial += m_keyboard->readAll();
    int end;
    while ((end = m_keyboardPartial.indexOf('\n')) >= 0) {
        m_keyboardLines << QString::fromUtf8(m_keyboardPartial.left(end));
        m_keyboardPartial.remove(0, end + 1);
    }
}

QStringList SwaySession::keyboardLog()
{
    readKeyboard();
    return m_keyboardLines;
}

bool SwaySession::keyboardLogHas(const QRegularExpression &pattern)
{
    readKeyboard();
    for (int i = m_keyboardTaken; i < m_keyboardLines.size(); ++i) {
        if (pattern.match(m_keyboardLines.at(i)).hasMatch())
            return true;
    }
    return false;
}

void SwaySession::skipKeyboardLog()
{
    readKeyboard();
    m_keyboardTaken = m_keyboardLines.size();
}

bool SwaySession::waitForKeyboardLog(const QRegularExpression &pattern, int timeoutMs)
{
    auto find = [this, &pattern] {
        readKeyboard();
        for (int i = m_keyboardTaken; i < m_keyboardLines.size(); ++i) {
            if (pattern.match(m_keyboardLines.at(i)).hasMatch()) {
                m_keyboardTaken = i + 1;
                return true;
            }
        }
        return false;
    };
    if (QTest::qWaitFor(find, timeoutMs) || find())
        return true;
    qCWarning(lcSway) << "no keyboard log line matching" << pattern.pattern();
    return false;
}

int SwaySession::waitForKeyboardExit(int timeoutMs)
{
    if (!m_keyboard)
        return -1;
    if (m_keyboard->state() != QProcess::NotRunning && !m_keyboard->waitForFinished(timeoutMs))
        return -1;
    readKeyboard();
    return m_keyboard->exitStatus() == QProcess::NormalExit ? m_keyboard->exitCode() : -1;
}

bool SwaySession::tap(const QPoint &at)
{
    // sway 1.7's Wayland backend makes no touch device of the test
    // compositor's touch: a click is what reaches it.
    const QPoint outer = at + m_output.topLeft();
    QString error;
    if (!m_outer.command(QStringLiteral("click %1 %2").arg(outer.x()).arg(outer.y()), &error)) {
        qCWarning(lcSway) << "click at" << at << "failed:" << error;
        return false;
    }
    return true;
}

bool SwaySession::press(const QPoint &at)
{
    const QPoint outer = at + m_output.topLeft();
    QString error;
    if (!m_outer.command(QStringLiteral("button_down %1 %2").arg(outer.x()).arg(outer.y()), &error)) {
        qCWarning(lcSway) << "press at" << at << "failed:" << error;
        return false;
    }
    return true;
}

bool SwaySession::release()
{
    QString error;
    if (!m_outer.command(QStringLiteral("button_up"), &error)) {
        qCWarning(lcSway) << "release failed:" << error;
        return false;
    }
    return true;
}

QImage SwaySession::screenshot() const
{
    return m_outer.screenshot(m_output);
}

bool SwaySession::saveScreenshot(const QString &path) const
{
    return m_outer.saveScreenshot(path, m_output);
}

QByteArray SwaySession::swaymsg(const QStringList &args) const
{
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_ipc} + args);
    if (!msg.waitForFinished(5000)) {
        qCWarning(lcSway) << "swaymsg" << args << "did not answer";
        return QByteArray();
    }
    return msg.readAllStandardOutput();
}

QRect SwaySession::windowRect(const QString &appId) const
{
    const QJsonDocument tree = QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"),
                                                                QStringLiteral("get_tree")}));
    return findApp(tree.object(), appId);
}

QStringList SwaySession::windowTitles() const
{
    QStringList titles;
    collectTitles(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
                  &titles);
    return titles;
}

QString SwaySession::log() const
{
    if (!m_dir)
        return QString();
    QString text;
    for (const char *name : {"sway.log", "clients.log"}) {
        QFile file(m_dir->filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("== %1\n").arg(QLatin1String(name)) + QString::fromUtf8(file.readAll());
    }
    return text;
}

bool SwaySession::exec(const QString &command) const
{
    const QJsonArray replies = QJsonDocument::fromJson(swaymsg({QStringLiteral("exec"), command})).array();
    return !replies.isEmpty() && replies.first().toObject().value(QStringLiteral("success")).toBool();
}

void SwaySession::reportFailure(const QString &screenshotPath)
{
    qWarning().noquote() << "keyboard:\n" << keyboardLog().join(QLatin1Char('\n'));
    qWarning().noquote() << log();
    saveScreenshot(screenshotPath);
}

QString SwaySession::sanitizerReport()
{
    const QString log = keyboardLog().join(QLatin1Char('\n'));
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "WARNING: ThreadSanitizer"}) {
        const int at = log.indexOf(QLatin1String(report));
        if (at >= 0)
            return log.mid(at);
    }
    return QString();
}
