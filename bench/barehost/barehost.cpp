/*
 * Drives a test scene from stdin and reports on stdout. init() finds the objects named "field" and
 * "inputPanel" in the loaded scene, watches text changes, swapped frames and window activation,
 * and starts reading stdin. Each command records in `waiting` the panel state it expects. settle()
 * asks for a frame when that state already holds, and frameSwapped() answers once a frame shows
 * it, then resets `waiting`. init() needs the view's scene to be loaded already.
 */
#include "barehost.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int ClearAtLength = 64;
} // namespace

// The host is a child of the view and is deleted with it.
BareHost::BareHost(QQuickView *view)
    : QObject(view)
    , view(view)
    , field(nullptr)
    , panel(nullptr)
    , input(nullptr)
    , waiting(Waiting::Nothing)
    , clearing(false)
{
}

bool BareHost::init()
{
    QQuickItem *root = view->rootObject();
    if (!root)
        return false;
    field = root->findChild<QObject *>(QStringLiteral("field"));
    panel = root->findChild<QObject *>(QStringLiteral("inputPanel"));
    // With either object missing, stdin is never watched, so no command is read.
    if (!field || !panel)
        return false;

    // The old string-based SLOT form, since the property's notify signal is only known at run
    // time.
    QQmlProperty(field, QStringLiteral("text")).connectNotifySignal(this, SLOT(textChanged()));
    connect(view, &QQuickWindow::frameSwapped, this, &BareHost::frameSwapped);
    connect(view, &QWindow::activeChanged, this, &BareHost::activeChanged);

    input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input, &QSocketNotifier::activated, this, &BareHost::readCommands);
    return true;
}

void BareHost::readCommands()
{
    char buffer[256];
    // One read can end mid-line or hold several lines; n <= 0 means end of input or an error.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // The driver went away.
        input->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    pending.append(buffer, int(n));
    int end;
    // For example "show\nhi" runs "show" at once and keeps "hi" in `pending` until its newline
    // arrives.
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        command(line);
    }
}

void BareHost::command(const QByteArray &line)
{
    if (line == "show") {
        // A new command replaces whatever answer was still awaited.
        waiting = Waiting::Shown;
        // Qt's input method follows the focus of the active window only; a
        // command right after the first frame can come before activation.
        if (view->isActive())
            showPanel();
    } else if (line == "hide") {
        waiting = Waiting::Hidden;
        // Focus is dropped as well as the panel hidden, so a later activation does not bring the
        // panel back.
        field->setProperty("focus", false);
        QGuiApplication::inputMethod()->hide();
        settle();
    } else if (line == "quit") {
        QCoreApplication::quit();
    } else {
        // An unknown line is echoed: "foo" is answered "error foo".
        say("error " + line);
    }
}

void BareHost::activeChanged()
{
    // Carries out a "show" that came before activation; an already active panel is not shown
    // twice.
    if (waiting == Waiting::Shown && view->isActive() && !panelActive())
        showPanel();
}

void BareHost::showPanel()
{
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    QGuiApplication::inputMethod()->show();
    settle();
}

bool BareHost::panelActive() const
{
    return panel->property("active").toBool();
}

// A command that changes nothing would wait for a frame nobody asks for.
void BareHost::settle()
{
    // For example, waiting for Shown while the panel is already active: no change is coming, so
    // update() asks for the frame that triggers the answer.
    if ((waiting == Waiting::Shown) == panelActive())
        view->update();
}

void BareHost::frameSwapped()
{
    // Frames drawn before the panel reaches the awaited state are skipped; resetting `waiting`
    // means each command is answered at most once.
    if (waiting == Waiting::Nothing || (waiting == Waiting::Shown) != panelActive())
        return;
    if (waiting == Waiting::Shown) {
        const QRectF r(panel->property("x").toReal(), panel->property("y").toReal(),
                       panel->property("width").toReal(), panel->property("height").toReal());
        // The geometry comes from the panel's x, y, width and height properties, in the form
        // "shown 0 400 800 300".
        say(QByteArray("shown ") + QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' '
            + QByteArray::number(r.width()) + ' ' + QByteArray::number(r.height()));
    } else {
        say("hidden");
    }
    waiting = Waiting::Nothing;
}

void BareHost::textChanged()
{
    if (clearing)
        return;
    // Counted in UTF-16 code units.
    const int length = field->property("text").toString().size();
    say("text " + QByteArray::number(length));
    // Not from inside the input method's own edit.
    if (length >= ClearAtLength)
        QMetaObject::invokeMethod(this, "clearField", Qt::QueuedConnection);
}

void BareHost::clearField()
{
    clearing = true;
    // `clearing` suppresses the "text 0" report that this assignment would otherwise trigger
    // through the direct notify connection.
    field->setProperty("text", QString());
    clearing = false;
}

void BareHost::say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, since a pipe leaves stdout fully buffered and the driver waits for each
    // answer.
    std::fflush(stdout);
}
