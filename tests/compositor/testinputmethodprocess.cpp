/*
 * Runs the test input-method client as a child process and turns its standard output into a queue
 * of parsed lines. start replaces any running child and connects its output to readLines, which
 * splits each complete line on spaces and unescapes every field. waitForLine waits for the oldest
 * queued line whose first field matches, removes it from the queue and returns its other fields.
 * send writes one command line to the child's stdin. stop closes stdin, kills the child after a
 * timeout and drops the lines still queued.
 */
#include "testinputmethodprocess.h"

#include "testcompositor.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

TestInputMethodProcess::TestInputMethodProcess(QObject *parent)
    : QObject(parent)
{
}

TestInputMethodProcess::~TestInputMethodProcess()
{
    stop();
}

bool TestInputMethodProcess::start(const QProcessEnvironment &environment)
{
    stop();
    m_process = new QProcess(this);
    m_process->setProcessEnvironment(environment);
    // Only standard output is read, so the client's stderr complaints go to the test's own stderr.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &TestInputMethodProcess::readLines);
    m_process->start(QStringLiteral(TOVI_TEST_INPUT_METHOD), QStringList());
    if (!m_process->waitForStarted(5000)) {
        qWarning() << "cannot start" << TOVI_TEST_INPUT_METHOD << m_process->errorString();
        return false;
    }
    return true;
}

void TestInputMethodProcess::stop()
{
    if (!m_process)
        return;
    // Closing stdin is the client's cue to disconnect and exit.
    m_process->closeWriteChannel();
    // The child gets three seconds to exit on its own before it is killed.
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    delete m_process;
    m_process = nullptr;
    m_lines.clear();
}

void TestInputMethodProcess::send(const QByteArray &command)
{
    m_process->write(command + '\n');
}

void TestInputMethodProcess::readLines()
{
    while (m_process->canReadLine()) {
        // chopped(1) removes the newline, which canReadLine guarantees is there.
        const QByteArray line = m_process->readLine().chopped(1);
        QList<QByteArray> fields;
        for (const QByteArray &field : line.split(' '))
            fields.append(TestCompositor::unescape(field));
        m_lines.append(fields);
    }
}

bool TestInputMethodProcess::waitForLine(const QByteArray &name, QList<QByteArray> *args, int timeoutMs)
{
    const auto find = [&] {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).first() == name)
                return i;
        }
        return -1;
    };
    QSignalSpy output(m_process, &QProcess::readyReadStandardOutput);
    QDeadlineTimer deadline(timeoutMs);
    while (find() < 0) {
        // If the child has exited, this returns false at once instead of waiting until the
        // deadline.
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            return false;
        // Waits at least one millisecond, so a deadline that is nearly reached still waits briefly
        // instead of passing zero.
        output.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    QList<QByteArray> fields = m_lines.takeAt(find());
    fields.removeFirst();
    if (args)
        *args = fields;
    return true;
}

void TestInputMethodProcess::clear()
{
    m_lines.clear();
}
