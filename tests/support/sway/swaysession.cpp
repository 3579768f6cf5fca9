#include "swaysession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>

Q_LOGGING_CATEGORY(lcSway, "tovi.tests.sway")

namespace {

// No animations, no borders, no bar: what the test compositor shows is what
// the test has just done. Focus moves only where the test clicks. Every
// window tiles: sway 1.10 floats the dialogs of Debian 13's zenity (4.x),
// which keep their size in a tile; the grey backdrop (swaybg) around them is
// neither the keyboard's black nor an application's white.
const char Config[] = "output WL-1 mode 800x480 position 0 0 bg #707880 solid_color\n"
                      "default_border none\n"
                      "default_floating_border none\n"
                      "focus_follows_mouse no\n"
                      "for_window [floating] floating disable\n";

// An entry that gets the focus keeps its cursor where it was: GTK 4 (Debian
// 13's zenity) selects an entry's text whenever its window gets the focus,
// and a letter typed then would replace the text instead of adding to it.
const char GtkSettings[] = "[Settings]\ngtk-entry-select-on-focus=false\n";

bool writeReadable(const QString &path, const char *text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ReadGroup | QFileDevice::ReadOther);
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
    : WlrootsSession(outer, parent)
{
}

SwaySession::~SwaySession()
{
    stop();
}

QString SwaySession::name() const
{
    return QStringLiteral("sway");
}

QStringList SwaySession::prepare(const QString &dir)
{
    m_ipc.clear();
    for (const char *gtk : {"gtk-3.0", "gtk-4.0"}) {
        const QString folder = dir + QStringLiteral("/home/.config/") + QLatin1String(gtk);
        if (!QDir().mkpath(folder) || !writeReadable(folder + QStringLiteral("/settings.ini"), GtkSettings))
            return QStringList();
    }
    const QString config = dir + QStringLiteral("/config");
    const QByteArray text = QByteArray(Config) + (m_xwayland ? "xwayland enable\n" : "xwayland disable\n");
    if (!writeReadable(config, text.constData()))
        return QStringList();
    return {QStringLiteral("-c"), config};
}

bool SwaySession::socketsReady(const QString &runtimeDir)
{
    const QDir runtime(runtimeDir);
    const QStringList ipc = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (ipc.isEmpty())
        return false;
    m_ipc = runtime.filePath(ipc.first());
    return true;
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

bool SwaySession::exec(const QString &command) const
{
    const QJsonArray replies = QJsonDocument::fromJson(swaymsg({QStringLiteral("exec"), command})).array();
    return !replies.isEmpty() && replies.first().toObject().value(QStringLiteral("success")).toBool();
}

QStringList SwaySession::windowTitles() const
{
    QStringList titles;
    collectTitles(QJsonDocument::fromJson(swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(),
                  &titles);
    return titles;
}
