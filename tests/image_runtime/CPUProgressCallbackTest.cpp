/*
 * Exercises the callback slot through which CPU kernels report progress, and the two status
 * functions that work on a CPUProgressCallbackIntermediary. The slot is shared by all threads, so
 * the tests that install a callback set it back to nullptr before they end, and the first one
 * relies on finding it empty. The status tests need no callback: they fill the struct by hand,
 * call the function and compare the line count, the percentage and the bytes that must stay as
 * they were. Refused bounds are checked by exact exception text and by outputs that keep their old
 * values.
 */
#include "image_runtime/CPUProgressCallback.h"

#include "core/Exceptions.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace VLK;

namespace {

using CPUProgressCallbackTest = VLKTest::MemoryAccountingFixture;

// Pinned at build time: reordering or widening a member moves fPercent off byte 8 or nLines off
// byte 12 and stops the compilation.
static_assert(offsetof(CPUProgressCallbackIntermediary, fPercent) == 8, "8 bytes of kernel data come first");
static_assert(offsetof(CPUProgressCallbackIntermediary, nLines) == 12, "then the percentage, then the lines");

// Records what a kernel reports and cancels after a given number of rows.
class RecordingCallback : public CPUProgressCallback {
public:
    explicit RecordingCallback(int cancelAfter)
        : nCancelAfter_(cancelAfter)
    {
    }
    void setProgress(float fPercent) override { aProgress.push_back(fPercent); }
    // Derived from the number of reports, so there is no separate flag to reset. With a limit of 3
    // it is false at sizes 0, 1 and 2 and true from the third report on; a limit of 0 is cancelled
    // from the start.
    bool isCancelled() override { return int(aProgress.size()) >= nCancelAfter_; }

    std::vector<float> aProgress;

private:
    int nCancelAfter_;
};

TEST_F(CPUProgressCallbackTest, InstallsReplacesAndUninstalls)
{
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), nullptr);
    RecordingCallback first(0), second(0);
    CPUProgressCallback::setCPUProgressCallback(&first);
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), &first);
    CPUProgressCallback::setCPUProgressCallback(&second);
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), &second);
    // Must happen before the callbacks go out of scope: both live on this stack frame, and the
    // slot would keep pointing at one of them.
    CPUProgressCallback::setCPUProgressCallback(nullptr);
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), nullptr);
}

// The calling pattern of kernel code: hold the mutex across fetch and calls,
// report after each row and stop when cancelled. Holding the mutex does not
// keep the same thread from installing another callback.
TEST_F(CPUProgressCallbackTest, ThreadHoldingTheMutexCanReportAndSet)
{
    RecordingCallback callback(3);
    CPUProgressCallback::setCPUProgressCallback(&callback);
    std::thread kernel([] {
        std::lock_guard<std::recursive_mutex> lock(CPUProgressCallback::getCPUProgressCallbackMutex());
        CPUProgressCallback* installed = CPUProgressCallback::getCPUProgressCallback();
        const int rows = 10;
        // Cancellation is asked before a row is reported. Rows 0, 1 and 2 report 10, 20 and 30;
        // then three entries meet the limit of 3 and row 3 is not started.
        for (int row = 0; row < rows && !installed->isCancelled(); ++row)
            installed->setProgress(100.0f * float(row + 1) / float(rows));
        CPUProgressCallback::setCPUProgressCallback(nullptr);
    });
    // The join orders the kernel thread's writes before the reads below; without it the vector
    // would be read while it may still grow.
    kernel.join();
    EXPECT_EQ(callback.aProgress, (std::vector<float> { 10.0f, 20.0f, 30.0f }));
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), nullptr);
}

TEST_F(CPUProgressCallbackTest, StatusFunctionsCountLinesAndReportFullProgress)
{
    CPUProgressCallbackIntermediary status;
    // A known pattern in the leading bytes lets the loop at the end prove that neither status
    // function writes there.
    std::memset(status.aKernelData, 0x5a, sizeof(status.aKernelData));
    status.fPercent = 12.0f;
    status.nLines = -1;
    float region[4] = { 0.0f, 0.0f, 10.7f, 250.9f };
    int ignored = 77;
    int lines = 0;
    _VLK_initialNumberOfLines(region, &status, &ignored, &lines);
    EXPECT_EQ(lines, 240);
    EXPECT_EQ(status.nLines, 240);
    EXPECT_EQ(status.fPercent, 100.0f);

    // Moved away from 100 so that the check below shows _VLK_checkStatus setting the percentage
    // itself, while it passes the stored 240 lines on unchanged.
    status.fPercent = 40.0f;
    int checked = 0;
    _VLK_checkStatus(&status, &checked, &ignored);
    EXPECT_EQ(checked, 240);
    EXPECT_EQ(status.fPercent, 100.0f);
    EXPECT_EQ(status.nLines, 240);
    EXPECT_EQ(ignored, 77);
    for (unsigned char byte : status.aKernelData)
        EXPECT_EQ(byte, 0x5a);

    // Each bound is truncated toward zero before the subtraction: 2 - (-1).
    float negative[4] = { 0.0f, 0.0f, -1.5f, 2.5f };
    // Rounding down would give 2 - (-2) = 4, and so would subtracting before truncating, so 3 pins
    // both the rounding and its order. The unused third argument may be null.
    _VLK_initialNumberOfLines(negative, &status, nullptr, &lines);
    EXPECT_EQ(lines, 3);
}

// Bounds that are no ints, or a count beyond the int range, used to wrap
// (-2e9 to 2e9 gave -294,967,296 lines) or convert undefined floats: they are
// refused, and nothing is stored.
TEST_F(CPUProgressCallbackTest, LineCountsOutsideTheIntRangeAreRefused)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The first two cases have bounds that fit an int but a difference that does not; the others
    // have a bound that is no int. 2147483520 is the largest float below 2^31, while 2147483648 is
    // already one past INT_MAX.
    const struct {
        float first, last;
        const char* message;
    } kCases[] = {
        { -2e9f, 2e9f,
            "_VLK_initialNumberOfLines: the rows -2000000000 to 2000000000 give 4000000000 lines, outside "
            "the int range" },
        { 2147483520.0f, -2147483648.0f,
            "_VLK_initialNumberOfLines: the rows 2147483520 to -2147483648 give "
            "-4294967168 lines, outside the int range" },
        { 0.0f, 3e9f, "_VLK_initialNumberOfLines: the rows 0 to 3e+09 are not both ints" },
        { 2147483648.0f, 0.0f, "_VLK_initialNumberOfLines: the rows 2.14748e+09 to 0 are not both ints" },
        { kNaN, 5.0f, "_VLK_initialNumberOfLines: the rows nan to 5 are not both ints" },
        { 0.0f, -INFINITY, "_VLK_initialNumberOfLines: the rows 0 to -inf are not both ints" },
    };
    for (const auto& c : kCases) {
        CPUProgressCallbackIntermediary status;
        status.fPercent = 12.0f;
        status.nLines = 7;
        float region[4] = { 0.0f, 0.0f, c.first, c.last };
        // The 9, like the 7 and 12 in the struct, is a marker: a store made before the refusal
        // would replace it.
        int lines = 9;
        EXPECT_EQ(VLKTest::thrownMessage<ParameterException>(
                      [&] { _VLK_initialNumberOfLines(region, &status, nullptr, &lines); },
                      "image_runtime/CPUProgressCallback"),
            c.message);
        EXPECT_EQ(lines, 9);
        EXPECT_EQ(status.nLines, 7);
        EXPECT_EQ(status.fPercent, 12.0f);
    }
    // The widest counts that fit are kept.
    float widest[4] = { 0.0f, 0.0f, -2147483648.0f, -1.0f };
    int lines = 0;
    CPUProgressCallbackIntermediary status;
    _VLK_initialNumberOfLines(widest, &status, nullptr, &lines);
    // -1 - (-2147483648) is exactly INT_MAX; a last row of 0 would give one line too many.
    EXPECT_EQ(lines, 2147483647);
}

} // namespace
