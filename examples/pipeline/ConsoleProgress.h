#pragma once

#include "image_runtime/CPUProgressCallback.h"

#include <atomic>
#include <mutex>
#include <string>

namespace VLK::Pipeline {

// The progress callback the pipeline installs while its CPU kernel runs. On a
// terminal it redraws a bar on stderr; otherwise (a pipe, a log file) it stays
// silent, so that a failing run prints its one line of error alone, unless
// lines were asked for (--progress): then it writes one line per 10 %.
// Cancellation comes from the process's interrupt flag, which Ctrl-C sets
// (InterruptFlag). Safe to call from several threads.
class ConsoleProgress : public CPUProgressCallback {
public:
    // `label` starts every line; `terminal` picks the bar, `lines` the lines
    // when there is no terminal.
    ConsoleProgress(std::string label, bool terminal, bool lines);

    void setProgress(float fPercent) override;
    bool isCancelled() override;

    // Ends the bar's line on a terminal; nothing otherwise.
    void finish();

private:
    std::mutex oMutex_;
    std::string sLabel_;
    bool bTerminal_;
    bool bLines_;
    int nShown_ = -1; // last percentage drawn (bar) or decile written (lines)
};

// Installs a callback for the lifetime of the object and uninstalls it again,
// also when the kernel throws.
class ScopedProgressCallback {
public:
    explicit ScopedProgressCallback(CPUProgressCallback& callback);
    ~ScopedProgressCallback();
    ScopedProgressCallback(const ScopedProgressCallback&) = delete;
    ScopedProgressCallback& operator=(const ScopedProgressCallback&) = delete;
};

} // namespace VLK::Pipeline
