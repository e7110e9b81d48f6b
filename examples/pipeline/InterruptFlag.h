#pragma once

namespace VLK::Pipeline {

// The process-wide "the user pressed Ctrl-C" flag. install() routes SIGINT
// and SIGTERM to a handler that only sets the flag; the pipeline polls it
// between rows and between stages and then stops cleanly. A second signal
// while the flag is set ends the process at once (the default action).
class InterruptFlag {
public:
    static void install();
    static bool isSet();
    // For tests and for code that cancels on its own behalf.
    static void set();
    static void clear();
};

} // namespace VLK::Pipeline
