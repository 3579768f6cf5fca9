/*
 * Prepares a stock labwc session for the base wlroots session class. prepare() creates a labwc
 * config directory under the session directory, writes the rc.xml and autostart texts into it, and
 * returns the -C arguments that point labwc at it. The running and stopping of the process are
 * inherited; this class supplies only its name, its files and an availability check.
 */
#include "labwcsession.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Client-side decorations, no gaps, no corners and focus only where the test
// clicks: what the test compositor shows is the applications and the
// keyboard, where the test put them. A click on the empty desktop opens no
// menu (labwc's default), which would take the focus from the next window.
const char Config[] = "<?xml version=\"1.0\"?>\n"
                      "<labwc_config>\n"
                      "  <core><decoration>client</decoration><gap>0</gap></core>\n"
                      "  <theme><cornerRadius>0</cornerRadius></theme>\n"
                      "  <focus><followMouse>no</followMouse><raiseOnFocus>yes</raiseOnFocus></focus>\n"
                      "  <placement><policy>center</policy></placement>\n"
                      "  <mouse>\n"
                      "    <default />\n"
                      "    <context name=\"Root\">\n"
                      "      <mousebind button=\"Left\" action=\"Press\"><action name=\"None\" /></mousebind>\n"
                      "      <mousebind button=\"Right\" action=\"Press\"><action name=\"None\" /></mousebind>\n"
                      "      <mousebind button=\"Middle\" action=\"Press\"><action name=\"None\" /></mousebind>\n"
                      "    </context>\n"
                      "  </mouse>\n"
                      "</labwc_config>\n";

const char Autostart[] = "wlr-randr --output WL-1 --custom-mode 800x480\n";

// Opening with WriteOnly truncates an existing file, and write() of a char pointer writes up to
// the terminating NUL. Permissions are set after close to owner read/write and read for group and
// others; an open, write or permission failure returns false.
bool writeReadable(const QString &path, const char *text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        return false;
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

} // namespace

LabwcSession::LabwcSession(TestCompositor &outer, QObject *parent)
    : WlrootsSession(outer, parent)
{
}

LabwcSession::~LabwcSession()
{
    // Stops the nested compositor here so that it does not outlive the session object.
    stop();
}

bool LabwcSession::isAvailable()
{
    // Both programs are required, because the autostart file runs wlr-randr to set the output
    // size.
    return !QStandardPaths::findExecutable(QStringLiteral("labwc")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("wlr-randr")).isEmpty();
}

QString LabwcSession::name() const
{
    return QStringLiteral("labwc");
}

QStringList LabwcSession::prepare(const QString &dir)
{
    const QString config = dir + QStringLiteral("/labwc");
    // The directory gets mode 0755, so it can be entered and read by anyone. If creating it,
    // setting its mode or writing either file fails, an empty list is returned instead of the
    // arguments.
    if (!QDir().mkpath(config) || !QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                                     | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                                     | QFileDevice::ExeGroup)
        || !writeReadable(config + QStringLiteral("/rc.xml"), Config)
        || !writeReadable(config + QStringLiteral("/autostart"), Autostart))
        return QStringList();
    // -C makes labwc read rc.xml and autostart from this directory instead of the user's own.
    return {QStringLiteral("-C"), config};
}
