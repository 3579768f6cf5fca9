/*
 * Runs the keymap tool as a child process and turns its line-based text output into key rectangles
 * plus the window, strip, handle, layout and locale it reports. load() builds the command-line
 * arguments from the options, starts the tool offscreen, and hands its standard output to parse(),
 * which fills the map's fields and sets valid. Results that parse are kept in a per-process cache
 * keyed by the argument string. Failed runs are not cached, so the next load() with the same
 * options runs the tool again.
 */
#include "keymap.h"

#include <QFileInfo>
#include <QMap>
#include <QProcess>

QString KeyMap::toolPath()
{
    // The build directory wins only when it really holds an executable bin/tovi-keymap; otherwise
    // the path fixed at compile time is used.
    const QByteArray buildDir = qgetenv("TOVI_BUILD_DIR");
    if (!buildDir.isEmpty()) {
        const QString path = QString::fromLocal8Bit(buildDir) + QStringLiteral("/bin/tovi-keymap");
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStringLiteral(TOVI_KEYMAP_PATH);
}

KeyMap KeyMap::load(const Options &options)
{
    // The scene takes a moment to load; a test asks for the same map often.
    static QMap<QString, KeyMap> cache;
    const QStringList args = options.arguments();
    // The cache key is the argument list joined by spaces, so two option sets that produce the
    // same arguments share one entry.
    const QString key = args.join(QLatin1Char(' '));
    if (cache.contains(key))
        return cache.value(key);

    KeyMap map;
    QProcess tool;
    // Offscreen whatever the test itself runs on.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    tool.setProcessEnvironment(env);
    tool.start(toolPath(), args);
    // A timeout after 60 s, a crash or a non-zero exit code all yield a map with valid still false
    // and an error that carries the tool's standard error text.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        map.error = QStringLiteral("%1 %2 failed: %3")
                        .arg(toolPath(), args.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(tool.readAllStandardError()));
        return map;
    }
    // parse() may have filled some fields before reporting failure; the map is returned with them
    // but stays invalid and uncached.
    if (!map.parse(tool.readAllStandardOutput())) {
        map.error = QStringLiteral("%1 %2: unreadable output").arg(toolPath(), args.join(QLatin1Char(' ')));
        return map;
    }
    cache.insert(key, map);
    return map;
}

QPointF KeyMap::centre(const QString &name) const
{
    // The contains() check matters because value() on a missing name gives a default Key whose
    // null rect centres on (0, 0), a point that lies on screen; (-1, -1) does not.
    return keys.contains(name) ? keys.value(name).rect.center() : QPointF(-1, -1);
}

bool KeyMap::parse(const QByteArray &output)
{
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        // Fields are split on single spaces; a blank line was skipped above, so f always has a
        // first element.
        const QStringList f = line.split(QLatin1Char(' '));
        // Format: key CX CY W H ENABLED NAME..., with the centre, the size, "1" for enabled, then
        // the name. For example "key 100 50 40 30 1 Shift" gives the rect (80, 35, 40, 30),
        // enabled. Fields that are not numbers read as 0.
        if (f.first() == QLatin1String("key") && f.size() >= 7) {
            // The name is the rest of the line.
            const QString name = f.mid(6).join(QLatin1Char(' '));
            const qreal cx = f.at(1).toDouble(), cy = f.at(2).toDouble();
            const qreal w = f.at(3).toDouble(), h = f.at(4).toDouble();
            // A second key of the same name (the right-hand Shift) is "name#2".
            QString unique = name;
            // A first repeat of "Shift" becomes "Shift#2", a third "Shift#3", and so on.
            for (int n = 2; keys.contains(unique); ++n)
                unique = name + QLatin1Char('#') + QString::number(n);
            keys.insert(unique, {QRectF(cx - w / 2, cy - h / 2, w, h), f.at(5) == QLatin1String("1")});
            // order keeps the tool's output order, which names() returns; the hash itself has no
            // order.
            order.append(unique);
        } else if (f.first() == QLatin1String("window") && f.size() == 3) {
            windowSize = QSize(f.at(1).toInt(), f.at(2).toInt());
        } else if (f.first() == QLatin1String("keyboard") && f.size() == 5) {
            strip = QRectF(f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble(), f.at(4).toDouble());
        } else if (f.first() == QLatin1String("handle") && f.size() == 5) {
            handleRect = QRectF(f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble(), f.at(4).toDouble());
        } else if (f.first() == QLatin1String("layout") && f.size() == 2) {
            layoutUrl = f.at(1);
        } else if (f.first() == QLatin1String("locale") && f.size() == 2) {
            layoutLocale = f.at(1);
        }
    }
    // Lines with an unknown tag or the wrong field count are ignored. handle and locale are
    // optional; keys, a valid window size, a non-empty strip and a layout are required.
    valid = !keys.isEmpty() && windowSize.isValid() && !strip.isEmpty() && !layoutUrl.isEmpty();
    return valid;
}
