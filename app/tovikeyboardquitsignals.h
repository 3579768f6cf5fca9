#ifndef TOVIKEYBOARDQUITSIGNALS_H
#define TOVIKEYBOARDQUITSIGNALS_H

#include <QObject>

class SignalNotifier;

// Turns SIGTERM and SIGINT into a quit of the event loop, so that a service
// manager stopping the keyboard gets the same orderly shutdown as a quit:
// the NFC thread joined and the input method released.
class ToviKeyboardQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit ToviKeyboardQuitSignals(QObject *parent = nullptr);

    // SIGTERM and SIGINT, blocked in every thread: called in main() before
    // the first thread starts. Until the event loop runs, a stop waits.
    static void blockEarly();

private:
    SignalNotifier *notifier = nullptr;
};

#endif
