#ifndef BAREHOSTSUBJECT_H
#define BAREHOSTSUBJECT_H

#include "subject.h"

// The bare Qt Virtual Keyboard host (bench/barehost), an ordinary client of
// the compositor, told over its stdin to show and hide its input panel.
class BareHostSubject : public Subject
{
public:
    explicit BareHostSubject(const QString &program);

    bool start(BenchCompositor *compositor, double *launchedAt, double *readyAt) override;
    bool show(ShowTimes *times) override;
    bool hide() override;
    bool typeKey(int holdMs, double *latencyMs) override;

private:
    bool answer(const QByteArray &prefix, TimedLine *line);

    QString program;
};

#endif // BAREHOSTSUBJECT_H
