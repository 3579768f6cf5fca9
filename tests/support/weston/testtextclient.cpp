/*
 * Launches the text client program, reads its standard output line by line into an append-only
 * list, and records field rectangles from its "field" lines. Tests wait for lines in order through
 * a cursor, m_consumed: a match consumes it and every earlier line. Standard error is forwarded as
 * warnings. start() waits for a "ready" line, and stop() kills the process and resets all the
 * state.
 */
#include "testtextclient.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QElapsedTimer>
#include <QSignalSpy>

Q_LOGGING_CATEGORY(lcTextClient, "tovi.tests.textclient")

TestTextClient::TestTextClient(QObject *parent)
    : QObject(parent)
{
}

TestTextClient::~TestTextClient()
{
    stop();
}

QString TestTextClient::program()
{
    // A bin/tovi-test-textclient in the build directory is used when it is executable; otherwise
    // the compile-time path is used.
    const QByteArray buildDir = qgetenv("TOVI_BUILD_DIR");
    if (!buildDir.isEmpty()) {
        const QString path = QString::fromLocal8Bit(buildDir) + QStringLiteral("/bin/tovi-test-textclient");
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStringLiteral(TOVI_TEST_TEXTCLIENT_PATH);
}

bool TestTextClient::start(const QProcessEnvironment &env)
{
    // Restarting discards the previous process together with its lines, cursor and fields.
    stop();
    m_process = new QProcess(this);
    m_process->setProcessEnvironment(env);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TestTextClient::read);
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray text = m_process->readAllStandardError().trimmed();
        if (!text.isEmpty())
            qCWarning(lcTextClient).noquote() << "text client:" << text;
    });
    m_process->start(program(), QStringList());
    if (!m_process->waitForStarted(5000)) {
        qCWarning(lcTextClient) << "cannot start" << program() << m_process->errorString();
        return false;
    }
    // Fails if no "ready" line arrives within 10 s or the process ends first, or if no field line
    // had been read by then. The "ready" line is consumed.
    return waitFor([](const QString &line) { return line.startsWith(QLatin1String("ready ")); },
                   QStringLiteral("ready"), 10000)
           && !m_fields.isEmpty();
}

void TestTextClient::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // The process gets 5 s to quit on terminate before it is killed.
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }
    // Disconnecting before delete keeps any late signal from reaching read() or the standard error
    // lambda once m_process is null.
    m_process->disconnect(this);
    delete m_process;
    m_process = nullptr;
    m_lines.clear();
    m_consumed = 0;
    m_fields.clear();
}

void TestTextClient::read()
{
    // canReadLine() yields only complete lines; a partial line stays buffered in the process until
    // its newline arrives. chopped(1) drops that newline.
    while (m_process->canReadLine()) {
        const QString line = QString::fromUtf8(m_process->readLine()).chopped(1);
        m_lines.append(line);
        // field <name> <x> <y> <w> <h>; a later layout replaces an earlier one.
        const QStringList parts = line.split(QLatin1Char(' '));
        // For example "field left 10 20 300 40" stores QRect(10, 20, 300, 40) under "left",
        // replacing any earlier rect of that name.
        if (parts.size() == 6 && parts.at(0) == QLatin1String("field")) {
            m_fields.insert(parts.at(1), QRect(parts.at(2).toInt(), parts.at(3).toInt(),
                                               parts.at(4).toInt(), parts.at(5).toInt()));
        }
    }
}

bool TestTextClient::waitForLine(const QString &line, int timeoutMs)
{
    return waitFor([&line](const QString &candidate) { return candidate == line; }, line,
                   timeoutMs);
}

bool TestTextClient::waitForMatch(const QRegularExpression &pattern, int timeoutMs)
{
    return waitFor([&pattern](const QString &candidate) { return pattern.match(candidate).hasMatch(); },
                   pattern.pattern(), timeoutMs);
}

bool TestTextClient::waitFor(const std::function<bool(const QString &)> &matches,
                             const QString &what, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_process)
            read();
        // The scan starts after the last consumed line. Lines before the match are skipped for
        // good; lines after it stay available to later waits.
        for (int at = m_consumed; at < m_lines.size(); ++at) {
            if (matches(m_lines.at(at))) {
                m_consumed = at + 1;
                return true;
            }
        }
        // The lines are read and scanned before this check, so output a process wrote just before
        // exiting is still matched. A timeout of 0 still allows one full scan.
        if (clock.elapsed() > timeoutMs || !m_process || m_process->state() == QProcess::NotRunning) {
            qCWarning(lcTextClient).noquote()
                << "no line" << what << "from the text client; since the last one it said:\n"
                << m_lines.mid(m_consumed).join(QLatin1Char('\n'));
            return false;
        }
        // New output ends the wait; the bound only keeps a missed signal
        // from stalling it.
        QSignalSpy output(m_process, &QProcess::readyReadStandardOutput);
        // The wait is the time left, clamped to 1–100 ms; with a 10000 ms timeout and 9950 ms
        // elapsed, it waits 50 ms.
        output.wait(int(qBound<qint64>(1, timeoutMs - clock.elapsed(), 100)));
    }
}
