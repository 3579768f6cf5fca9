#ifndef BENCHCLOCK_H
#define BENCHCLOCK_H

#include <chrono>

// Milliseconds on the monotonic clock; every time stamp of the driver comes
// from here, so differences between them are meaningful.
inline double benchNowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

#endif // BENCHCLOCK_H
