// The image_runtime pipeline demonstration; see --help and the README.
#include "InterruptFlag.h"
#include "Options.h"
#include "Pipeline.h"
#include "PipelineError.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace VLK::Pipeline;
    const char* program = argc > 0 ? argv[0] : "image_runtime_pipeline";
    try {
        const Options options = parseOptions(argc, argv);
        if (options.bHelp) {
            std::cout << usageText(program);
            return 0;
        }
        InterruptFlag::install();
        runPipeline(options, std::cout);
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
        if (isOutOfMemory(error)) {
            std::fprintf(stderr, "%s: out of memory: %s\n", program, error.what());
            return 1;
        }
        std::fprintf(stderr, "%s: internal error: %s\n", program, error.what());
        return 1;
    }
}
