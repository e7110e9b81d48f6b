/*
 * Turns the kernel's progress calls into a redrawn bar or sparse lines on stderr, and answers its
 * cancellation queries from the interrupt flag. The mutex guards both the last value shown and the
 * writing, so output from several threads does not mix.
 */
#include "ConsoleProgress.h"

#include "InterruptFlag.h"

#include <cmath>
#include <cstdio>

namespace VLK::Pipeline {

ConsoleProgress::ConsoleProgress(std::string label, bool terminal, bool lines)
    : sLabel_(std::move(label))
    , bTerminal_(terminal)
    , bLines_(lines)
{
}

void ConsoleProgress::setProgress(float fPercent)
{
    // fmax returns the number when the other argument is NaN, so NaN becomes 0 before the
    // conversion to int.
    const int percent = int(std::floor(std::fmin(std::fmax(fPercent, 0.0f), 100.0f)));
    std::lock_guard<std::mutex> lock(oMutex_);
    if (bTerminal_) {
        if (percent == nShown_)
            return;
        nShown_ = percent;
        constexpr int kBarWidth = 40;
        const int filled = percent * kBarWidth / 100;
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", sLabel_.c_str(), filled,
            "########################################", kBarWidth - filled, "", percent);
        std::fflush(stderr);
        return;
    }
    if (!bLines_)
        return;
    // A jump from 12 to 37 percent writes just the 30% line; 0% is not written.
    const int decile = percent / 10;
    if (decile <= nShown_ || decile == 0)
        return;
    nShown_ = decile;
    std::fprintf(stderr, "%s: %d%%\n", sLabel_.c_str(), decile * 10);
    std::fflush(stderr);
}

bool ConsoleProgress::isCancelled()
{
    return InterruptFlag::isSet();
}

void ConsoleProgress::finish()
{
    std::lock_guard<std::mutex> lock(oMutex_);
    if (bTerminal_ && nShown_ >= 0)
        std::fputc('\n', stderr);
}

ScopedProgressCallback::ScopedProgressCallback(CPUProgressCallback& callback)
{
    CPUProgressCallback::setCPUProgressCallback(&callback);
}

ScopedProgressCallback::~ScopedProgressCallback()
{
    // Leaves no callback installed instead of restoring an earlier one, so these scopes must not
    // be nested.
    CPUProgressCallback::setCPUProgressCallback(nullptr);
}

} // namespace VLK::Pipeline
