#ifndef TESTTEXTCLIENT_H
#define TESTTEXTCLIENT_H

#include <QHash>
#include <QObject>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// Runs tools/textclient (tovi-test-textclient) and keeps the lines it
// reports: what its two fields, "left" and "right", were sent and hold.
class TestTextClient : public QObject
{
    Q_OBJECT

public:
    explicit TestTextClient(QObject *parent = nullptr);
    ~TestTextClient() override;

    // True once its first frame is on screen.
    bool start(const QProcessEnvironment &env);
    void stop();

    // Where a field is, in the window's coordinates (the output's, as the
    // window is maximized).
    QRect field(const QString &name) const { return m_fields.value(name); }
    QPoint centre(const QString &name) const { return field(name).center(); }

    // Waits for a line equal to `line` that has not been waited for yet,
    // and consumes it with every line before it.
    bool waitForLine(const QString &line, int timeoutMs = 10000);
    bool waitForMatch(const QRegularExpression &pattern, int timeoutMs = 10000);
    // Every line so far.
    QStringList lines() const { return m_lines; }

    static QString program();

private:
    void read();
    bool waitFor(const std::function<bool(const QString &)> &matches, const QString &what,
                 int timeoutMs);

    QProcess *m_process = nullptr;
    QStringList m_lines;
    int m_consumed = 0;
    QHash<QString, QRect> m_fields;
};

#endif
