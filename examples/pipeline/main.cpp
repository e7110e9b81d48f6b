// The image_runtime pipeline demonstration; see --help and the README.
#include "InterruptFlag.h"
#include "Options.h"
#include "Pipeline.h"
#include "PipelineError.h"
#include "ThreadBudget.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <thread>

namespace {

const char* gpProgram = "image_runtime_pipeline";
std::terminate_handler gpDefaultTerminate = nullptr;
std::atomic<bool> gbThreadFailureReported { false };

// Says "cannot start threads" once for the process; false when another
// thread has said it already.
bool reportThreadFailure(const std::exception& error)
{
    if (gbThreadFailureReported.exchange(true))
        return false;
    std::fprintf(stderr, "%s: cannot start threads: %s\n", gpProgram, error.what());
    std::fflush(stderr);
    return true;
}

// oneTBB starts its workers from whichever thread asks for one, a worker
// included, and a failure to start one ends the process there through
// std::terminate. A thread start failure that no handler could catch still
// ends with one line and status 1; the first thread to get here says it, and
// any other waits for the exit. Everything else ends as it would by default.
[[noreturn]] void onTerminate()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            if (VLK::Pipeline::isThreadStartFailure(error)) {
                if (!reportThreadFailure(error))
                    for (;;)
                        std::this_thread::sleep_for(std::chrono::hours(1));
                std::_Exit(1);
            }
        } catch (...) {
        }
    }
    gpDefaultTerminate();
    std::abort();
}

// Writes `text` to standard output and flushes it. A failure (a full disk
// under `>file`, a closed descriptor) is the user's to mend, with the
// system's reason: UsageError.
void writeStandardOutput(const std::string& text)
{
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int writeError = errno;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if (written && flushed)
        return;
    const int error = !written && writeError != 0 ? writeError : flushError != 0 ? flushError : EIO;
    throw VLK::Pipeline::UsageError(std::string("cannot write to standard output: ") + std::strerror(error));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace VLK::Pipeline;
    const char* program = argc > 0 ? argv[0] : gpProgram;
    gpProgram = program;
    gpDefaultTerminate = std::set_terminate(onTerminate);
    try {
        const Options options = parseOptions(argc, argv);
        if (options.bHelp) {
            writeStandardOutput(usageText(program));
            return 0;
        }
        // Before any thread starts: the budget may change the environment.
        const ThreadBudget threads(ThreadBudget::currentLimit(), int(std::thread::hardware_concurrency()));
        InterruptFlag::install();
        // The summary is kept until the run is over and then written at
        // once, so that a write that fails is seen and said.
        std::ostringstream summary;
        threads.run([&] { runPipeline(options, summary); });
        writeStandardOutput(summary.str());
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 2;
    } catch (const Cancelled& cancelled) {
        const int signalNumber = cancelled.signalNumber() != 0 ? cancelled.signalNumber() : SIGINT;
        std::fprintf(
            stderr, "%s: %s, no output written\n", program, signalNumber == SIGINT ? "interrupted" : "terminated");
        return 128 + signalNumber;
    } catch (const std::exception& error) {
        if (isThreadStartFailure(error)) {
            reportThreadFailure(error);
            return 1;
        }
        if (isOutOfMemory(error)) {
            std::fprintf(stderr, "%s: out of memory: %s\n", program, error.what());
            return 1;
        }
        std::fprintf(stderr, "%s: internal error: %s\n", program, error.what());
        return 1;
    }
}
