#include "image_runtime/CPUProgressCallback.h"

#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace VLK;

namespace {

using CPUProgressCallbackTest = VLKTest::MemoryAccountingFixture;

static_assert(offsetof(CPUProgressCallbackIntermediary, fPercent) == 8, "8 bytes of kernel data come first");
static_assert(offsetof(CPUProgressCallbackIntermediary, nLines) == 12, "then the percentage, then the lines");

// Records what a kernel reports and cancels after a given number of rows.
class RecordingCallback : public CPUProgressCallback {
public:
    explicit RecordingCallback(int cancelAfter) : nCancelAfter_(cancelAfter) {}
    void setProgress(float fPercent) override { aProgress.push_back(fPercent); }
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
        for (int row = 0; row < rows && !installed->isCancelled(); ++row)
            installed->setProgress(100.0f * float(row + 1) / float(rows));
        CPUProgressCallback::setCPUProgressCallback(nullptr);
    });
    kernel.join();
    EXPECT_EQ(callback.aProgress, (std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(CPUProgressCallback::getCPUProgressCallback(), nullptr);
}

TEST_F(CPUProgressCallbackTest, StatusFunctionsCountLinesAndReportFullProgress)
{
    CPUProgressCallbackIntermediary status;
    std::memset(status.aKernelData, 0x5a, sizeof(status.aKernelData));
    status.fPercent = 12.0f;
    status.nLines = -1;
    float region[4] = {0.0f, 0.0f, 10.7f, 250.9f};
    int ignored = 77;
    int lines = 0;
    _VLK_initialNumberOfLines(region, &status, &ignored, &lines);
    EXPECT_EQ(lines, 240);
    EXPECT_EQ(status.nLines, 240);
    EXPECT_EQ(status.fPercent, 100.0f);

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
    float negative[4] = {0.0f, 0.0f, -1.5f, 2.5f};
    _VLK_initialNumberOfLines(negative, &status, nullptr, &lines);
    EXPECT_EQ(lines, 3);
}

} // namespace
