#pragma once

namespace VLK::Pipeline {

// The process-wide "stop now" flag. install() routes SIGINT and SIGTERM (on
// Windows: Ctrl-C, Ctrl-Break and the console's close) to a handler that
// only records the interrupt (Platform::installInterruptHandler); the
// pipeline polls the flag between rows and between stages and then stops
// cleanly, removing what it had started to write. The handler stays
// installed, so the second copy of a signal that terminals and `timeout`
// send to the whole process group cannot end the process half-way through
// that clean-up. On Linux it is installed without SA_RESTART: a system call
// blocked in the kernel returns EINTR and the program can stop instead of
// waiting on. SIGXFSZ is ignored, so a file that reaches the size limit
// fails its write (EFBIG) and is reported like a full disk instead of
// killing the process.
class InterruptFlag {
public:
    static void install();
    static bool isSet();
    // The signal that set the flag (SIGINT, SIGTERM; on Windows the one the
    // console's event stands for), 0 when set() set it.
    static int signalNumber();
    // For tests and for code that cancels on its own behalf.
    static void set();
    static void clear();
    // Throws Cancelled with the signal when the flag is set: for the loops
    // and stages that look at it between rows or steps.
    static void throwIfSet();

    // Test hook. When the environment variable VLK_PIPELINE_TEST_PAUSE_AT
    // names `point`, writes "paused at POINT" as one line on stderr and waits
    // until a signal sets the flag, so that a test can interrupt the program
    // at an exact point of its run without timing. Otherwise returns at once.
    static void pauseForTest(const char* point);
    // Test hook for a point where the program waits on something else (the
    // lock of a directory that another run holds): when the variable names
    // `point`, writes "reached POINT" as one line on stderr and returns.
    static void reachedForTest(const char* point);
};

} // namespace VLK::Pipeline
