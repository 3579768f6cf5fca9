#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>

class QProcess;

// Runs tovi-test-inputmethod as a client of the test compositor: commands go
// to its stdin, the events it received come back as lines on its stdout.
class TestInputMethodProcess : public QObject
{
    Q_OBJECT

public:
    explicit TestInputMethodProcess(QObject *parent = nullptr);
    ~TestInputMethodProcess() override;

    bool start(const QProcessEnvironment &environment);
    void stop();
    void send(const QByteArray &command);
    // Waits for the oldest unconsumed line starting with that event name and
    // consumes it; args are unescaped.
    bool waitForLine(const QByteArray &name, QList<QByteArray> *args = nullptr, int timeoutMs = 5000);
    void clear();

private:
    void readLines();

    QProcess *m_process = nullptr;
    QList<QList<QByteArray>> m_lines;
};
