#ifndef TOVIKEYBOARDQUITSIGNALS_H
#define TOVIKEYBOARDQUITSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a quit of the event loop, so that a service
// manager stopping the keyboard gets the same orderly shutdown as a quit:
// the NFC thread joined and the input method released. A handler may only
// write to a pipe; the event loop reads it.
class ToviKeyboardQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit ToviKeyboardQuitSignals(QObject *parent = nullptr);
    ~ToviKeyboardQuitSignals() override;

private:
    static void handle(int signal);
    void quit();

    QSocketNotifier *notifier = nullptr;
};

#endif
