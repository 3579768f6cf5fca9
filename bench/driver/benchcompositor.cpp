#include "benchcompositor.h"

#include "benchclock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

BenchCompositor::BenchCompositor(const QString &program, QObject *parent)
    : QObject(parent)
    , program(program)
    , process(QStringLiteral("compositor"))
    , socket(nullptr)
{
}

BenchCompositor::~BenchCompositor()
{
    stop();
}

bool BenchCompositor::start(const QSize &size)
{
    stop();
    runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tovi-bench-XXXXXX"));
    if (!runtimeDir->isValid())
        return false;
    // Wayland clients want a runtime dir that only its owner can enter.
    QFile::setPermissions(runtimeDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir->path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.launch(program, {QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
                   env);
    TimedLine ready;
    if (!process.output().takePrefix("ready ", 5000, &ready)) {
        process.report(QStringLiteral("did not get ready"));
        return false;
    }
    const QList<QByteArray> fields = ready.text.split(' ');
    if (fields.size() != 3) {
        process.report(QStringLiteral("unexpected ready line"));
        return false;
    }
    display = QString::fromLocal8Bit(fields.at(1));

    lines.reopen();
    socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::readyRead, this, [this] { lines.feed(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, &lines, &TimedLines::close);
    socket->connectToServer(QString::fromLocal8Bit(fields.at(2)));
    if (!socket->waitForConnected(5000)) {
        report(QStringLiteral("control socket: ") + socket->errorString());
        return false;
    }
    return true;
}

void BenchCompositor::stop()
{
    if (socket && socket->state() == QLocalSocket::ConnectedState)
        command("quit", nullptr, 2000);
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(3000))
        process.end();
    delete socket;
    socket = nullptr;
    runtimeDir.reset();
}

QProcessEnvironment BenchCompositor::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir ? runtimeDir->path() : QString());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return env;
}

double BenchCompositor::send(const QByteArray &line)
{
    const double at = benchNowMs();
    socket->write(line + '\n');
    socket->flush();
    return at;
}

bool BenchCompositor::reply(TimedLine *line, int timeoutMs)
{
    TimedLine answer;
    const bool got = lines.take(
        [](const QByteArray &text) { return text == "ok" || text.startsWith("err "); }, timeoutMs, &answer);
    if (line)
        *line = answer;
    return got && answer.text == "ok";
}

bool BenchCompositor::command(const QByteArray &line, TimedLine *answer, int timeoutMs)
{
    send(line);
    TimedLine got;
    if (!reply(&got, timeoutMs)) {
        report(QStringLiteral("\"%1\" answered \"%2\"")
                   .arg(QString::fromLocal8Bit(line), QString::fromLocal8Bit(got.text)));
        return false;
    }
    if (answer)
        *answer = got;
    return true;
}

bool BenchCompositor::event(const QByteArray &name, TimedLine *line, int timeoutMs)
{
    const QByteArray prefix = name + ' ';
    const bool got = lines.take(
        [&](const QByteArray &text) { return text == name || text.startsWith(prefix); }, timeoutMs, line);
    if (!got)
        report(QStringLiteral("no \"%1\" event").arg(QString::fromLocal8Bit(name)));
    return got;
}

bool BenchCompositor::sync(double *renderedAt)
{
    TimedLine done;
    if (!command("sync", &done))
        return false;
    *renderedAt = done.at;
    return true;
}

void BenchCompositor::report(const QString &problem) const
{
    qWarning().noquote() << QStringLiteral("compositor: ") + problem;
    qWarning().noquote() << QStringLiteral("compositor said last:\n") + lines.recent();
}
