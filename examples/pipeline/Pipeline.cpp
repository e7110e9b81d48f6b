#include "Pipeline.h"

#include "BlurCPU.h"
#include "Compare.h"
#include "ConsoleProgress.h"
#include "GaussianKernel.h"
#include "InterruptFlag.h"
#include "PipelineError.h"
#include "PngFile.h"
#include "Summary.h"
#include "TestPicture.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace VLK::Pipeline {

namespace {

std::string joinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

void prepareOutputDir(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        throw UsageError("cannot create output directory '" + dir + "': " + error.message());
    if (!std::filesystem::is_directory(dir, error))
        throw UsageError("output path '" + dir + "' is not a directory");
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw UsageError("output directory '" + dir + "' is not writable");
}

template <class T>
std::string text(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string sizeText(const ImageBase& image) { return text(image.width()) + " x " + text(image.height()); }

std::string bytesText(std::size_t bytes)
{
    std::ostringstream stream;
    stream << bytes << " B";
    if (bytes >= 1024 * 1024)
        stream << " (" << std::fixed << std::setprecision(1) << bytes / (1024.0 * 1024.0) << " MiB)";
    return stream.str();
}

std::string memoryText(MemoryType type)
{
    const MemoryStatistics statistics = memoryStatistics(type);
    return text(statistics.liveBlocks) + " blocks, " + bytesText(statistics.liveBytes);
}

std::string fullDump(const ImageCPU& image)
{
    std::ostringstream stream;
    stream << image;
    return stream.str();
}

// The files of one run, written only once every stage has succeeded. Each
// goes to a temporary name first (PngFile::write); an interrupt between two
// files removes the ones already written, so a stopped run leaves nothing.
class OutputSet {
public:
    void add(std::string path, const ImageCPU& image) { vFiles_.push_back({std::move(path), &image}); }

    void writeAll()
    {
        std::vector<std::string, VLKAllocator<std::string>> written;
        for (const File& file : vFiles_) {
            if (InterruptFlag::isSet()) {
                for (const std::string& path : written)
                    std::remove(path.c_str());
                throw Cancelled();
            }
            PngFile::write(file.sPath, *file.pImage);
            written.push_back(file.sPath);
        }
    }

private:
    struct File {
        std::string sPath;
        const ImageCPU* pImage;
    };
    std::vector<File, VLKAllocator<File>> vFiles_;
};

void throwIfInterrupted()
{
    if (InterruptFlag::isSet())
        throw Cancelled();
}

// Everything that holds tagged memory lives in here, so that the caller can
// show the accounting back at zero afterwards.
void runStages(const Options& options, std::ostream& out)
{
    Summary summary;
    prepareOutputDir(options.sOutputDir);

    // 1. The input: a PNG wrapped by an ImageCPU, or the generated picture.
    Stopwatch readClock;
    std::unique_ptr<PngFile, VLKDeleter<PngFile>> pngInput;
    ImageCPUPtr generated;
    if (!options.sInputPath.empty())
        pngInput.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) PngFile(options.sInputPath));
    else
        generated = makeTestPicture(options.nWidth, options.nHeight);
    const ImageCPU& input = pngInput ? pngInput->image() : *generated;
    const std::size_t pixels = input.numberOfPixels();
    summary.addStage(pngInput ? "read PNG (libpng)" : "generate test picture", readClock.seconds(), pixels,
        input.sizeInBytes());
    summary.addFact("input", "source", pngInput ? options.sInputPath : std::string("generated test picture"));
    summary.addFact("input", "size", sizeText(input));
    summary.addFact("input", "pixel format", text(input.pixelFormat()));
    summary.addFact("input", "blur radius", text(options.nRadius) + " (" + text(2 * options.nRadius + 1)
            + " taps, sigma " + text(options.nRadius / 2.0) + ")");

    // 2. CPU: into the SIMD-optimised float layout, blur, and back.
    Stopwatch toLayoutClock;
    ImageCPUPtr layout(ImageRuntime::convertImageToSIMDOptimized32FFormat(input));
    summary.addStage("convert to SIMD float layout", toLayoutClock.seconds(), pixels, layout->sizeInBytes());
    throwIfInterrupted();

    ImageCPUPtr cpuBlurLayout(ImageRuntime::getBlankSIMDOptimized32FFormat(*layout));
    Stopwatch cpuBlurClock;
    {
        ConsoleProgress progress("cpu blur", isatty(STDERR_FILENO) == 1);
        ScopedProgressCallback installed(progress);
        const bool completed = blurCPU(*layout, *cpuBlurLayout, options.nRadius);
        progress.finish();
        if (!completed)
            throw Cancelled();
    }
    summary.addStage("CPU blur (oneTBB, 2 passes)", cpuBlurClock.seconds(), pixels);

    Stopwatch fromLayoutClock;
    ImageCPUPtr cpuBlur(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*cpuBlurLayout, input.pixelFormat()));
    summary.addStage("convert from SIMD float layout", fromLayoutClock.seconds(), pixels, cpuBlur->sizeInBytes());
    throwIfInterrupted();

    // 5. Write the results.
    OutputSet outputs;
    outputs.add(joinPath(options.sOutputDir, "cpu_blur.png"), *cpuBlur);
    Stopwatch writeClock;
    outputs.writeAll();
    summary.addStage("write PNGs (libpng)", writeClock.seconds(), pixels);
    summary.addFact("output", "directory", options.sOutputDir);
    summary.addFact("output", "cpu_blur.png", "the CPU blur");

    summary.addFact("memory in use before clean-up", "objects (type 0)", memoryText(MEMORY_TYPE_OBJECT));
    summary.addFact("memory in use before clean-up", "pixels (type 1)", memoryText(MEMORY_TYPE_PIXEL));

    summary.addDump("input image", fullDump(input));
    summary.addDump("float layout image (CPU blur)", fullDump(*cpuBlurLayout));
    summary.addDump("CPU blur result", fullDump(*cpuBlur));

    out << "image_runtime pipeline\n\n";
    summary.print(out);
}

} // namespace

void runPipeline(const Options& options, std::ostream& out)
{
    runStages(options, out);
    out << "\nat exit (everything released)\n"
        << "  " << std::left << std::setw(34) << "objects (type 0)" << memoryText(MEMORY_TYPE_OBJECT) << "\n"
        << "  " << std::left << std::setw(34) << "pixels (type 1)" << memoryText(MEMORY_TYPE_PIXEL) << "\n";
    out.flush();
}

} // namespace VLK::Pipeline
