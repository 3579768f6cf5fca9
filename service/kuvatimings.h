#ifndef KUVATIMINGS_H
#define KUVATIMINGS_H

#include <QString>
#include <QStringList>

// Every interval and bound with which the keyboard waits for the platform
// service, in one place: the client's reply bound and service test, the
// panel's retry and the NFC thread's ticks. The members hold the values the
// keyboard ships with.
//
// Tests shorten them so that they wait for events rather than for the
// service's real intervals: in process with set(), and for the shipped
// program with the environment variable TOVI_TEST_HOOK_TIMINGS (read once,
// at the first current(); see docs/testing.md, "Timings in tests"). Without either,
// nothing changes.
struct KUVATimings
{
    // How long a call to the service may stay unanswered before it counts as
    // failed. A healthy service answers within milliseconds and one that is
    // busy writing its settings within a second or two; past this a call is
    // given up, so that the next attempt or refresh can start. Nothing waits
    // for it: it only decides when a pending reply turns into an error.
    int replyTimeoutMs = 5000;
    // The service test: that many attempts, each failed one followed by
    // this pause.
    int serviceTestAttempts = 10;
    int serviceTestPauseMs = 1000;
    // The panel asks again for the settings this long after a failed try,
    // until the first answer is in.
    int settingsRetryMs = 3000;
    // The NFC thread asks for a service test every so many ticks (10 s), the
    // first time one tick early. It does not wake for the ticks: they are the
    // unit the interval is counted in.
    int nfcTickMs = 200;
    int nfcTicksPerCheck = 50;

    static const KUVATimings &current();
    // For tests in the same process: call it before the objects that use the
    // timings are made.
    static void set(const KUVATimings &timings);

    // Applies "replyTimeoutMs=300,serviceTestPauseMs=50" to *timings: the
    // named members change, the others stay. False, with *timings unchanged
    // and *problem saying why, for an unknown name or a value that is not a
    // positive integer. A value outside its member's range is taken at the
    // nearest bound, and named in *clamped as it was taken.
    static bool parse(const QString &text, KUVATimings *timings, QString *problem,
                      QStringList *clamped = nullptr);
    QString toString() const;

    static const char *const TestHookVariable;
};

#endif // KUVATIMINGS_H
