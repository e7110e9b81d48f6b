#include "Pipeline.h"

#include "BlurCPU.h"
#include "BlurGPU.h"
#include "Compare.h"
#include "ConsoleProgress.h"
#include "GaussianKernel.h"
#include "GpuSession.h"
#include "InterruptFlag.h"
#include "PipelineError.h"
#include "PngFile.h"
#include "Summary.h"
#include "SwizzleGPU.h"
#include "TestPicture.h"
#include "core/Memory.h"
#include "image_runtime/ConvertSIMDOptimizedImageCPU.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"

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

std::string countsText(const OGL::ObjectCounts& counts)
{
    return text(counts.textures) + " textures, " + text(counts.buffers) + " buffers, " + text(counts.programs)
        + " programs, " + text(counts.queries) + " queries, " + text(counts.framebuffers) + " frame buffers, "
        + text(counts.contexts) + " contexts";
}

std::string kindText(const TexturePool::Statistics::Kind& kind)
{
    return text(kind.created) + " created, " + text(kind.reused) + " reused";
}

std::string glString(GLenum name)
{
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return value != nullptr ? value : "?";
}

std::string fullDump(const ImageBase& image)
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

    // 3. GPU: the same blur as GLSL, then the client-storage route. Everything
    // GL lives inside this scope and is gone when the session ends.
    ImageCPUPtr gpuBlur, gpuSwizzle, rgba8;
    std::string gpuDump;
    {
        Stopwatch startClock;
        GpuSession session;
        summary.addStage("GL start-up (EGL, runtime)", startClock.seconds(), 0);
        summary.addFact("gpu", "renderer", glString(GL_RENDERER) + ", OpenGL " + glString(GL_VERSION));
        {
            TextureUpload upload;
            BlurGPU blur(options.nRadius);
            // Two runs: the first links the program and lets the driver
            // generate its code; the second finds the program cached and its
            // textures and pixel buffers in the pool.
            ImageCPUPtr gpuLayout;
            for (const char* run : {"first", "second"}) {
                BlurGPUReport report;
                gpuLayout = blur.run(*layout, upload, report);
                const std::string suffix = std::string(" (") + run + " run)";
                summary.addStage("GPU upload (asyncUpload)" + suffix, report.dUpload, pixels, layout->sizeInBytes());
                summary.addStage("GPU blur (GLSL, 2 passes)" + suffix, report.dDraw, pixels);
                summary.addStage("allocate read-back image" + suffix, report.dAllocate, pixels,
                    report.nReadBackBytes);
                summary.addStage("GPU read back, blocking" + suffix, report.dReadBack, pixels,
                    report.nReadBackBytes);
                summary.addStage("GPU read back, fenced" + suffix, report.dReadBackFenced, pixels,
                    report.nReadBackBytes);
                if (report.dChannels > 0.0)
                    summary.addStage("GPU result to input channels" + suffix, report.dChannels, pixels);
                gpuDump = report.sResultDump;
                throwIfInterrupted();
            }
            Stopwatch gpuFromLayoutClock;
            gpuBlur.reset(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*gpuLayout, input.pixelFormat()));
            summary.addStage("convert GPU result from float layout", gpuFromLayoutClock.seconds(), pixels);

            Stopwatch swizzleClock;
            if (input.pixelFormat() != ImageCPU::PIXEL_FORMAT_RGBA8)
                rgba8 = makeRgba8Copy(input);
            gpuSwizzle = swizzleGPU(rgba8 ? *rgba8 : input, upload);
            summary.addStage("GPU client-storage swizzle", swizzleClock.seconds(), pixels);

            const TexturePool::Statistics pool = ImageRuntime::Library::texturePool()->statistics();
            summary.addFact("gpu resources", "2D textures", kindText(pool.texture2D));
            summary.addFact("gpu resources", "client-storage textures", kindText(pool.clientStorage));
            summary.addFact("gpu resources", "free textures evicted at the cap", text(pool.evictions));
            summary.addFact("gpu resources", "bytes pooled", bytesText(std::size_t(pool.bytesPooled)) + ", at most "
                    + bytesText(std::size_t(pool.bytesPooledHighWater)));
            summary.addFact("gpu resources", "pixel-buffer chunks uploaded", text(upload.uploadCount()) + " (buffers "
                    + kindText(pool.pixelBuffer) + ", " + bytesText(std::size_t(pool.pixelBufferBytes)) + " queued)");
            summary.addFact("gpu resources", "programs linked", text(ShaderManagerOGL::Instance()->GetNumShaders())
                    + " in the shader cache, plus the upload's swizzle program");
            summary.addFact("gpu resources", "GL objects alive", countsText(OGL::Library::objectCounts()));
        }
    }
    throwIfInterrupted();

    // 4. Compare the two blurs.
    Stopwatch compareClock;
    const Comparison comparison = compareImages(*cpuBlur, *gpuBlur);
    summary.addStage("compare CPU and GPU", compareClock.seconds(), pixels);
    const double fullScale = channelSizeBits(input.pixelFormat()) == 8 ? 255.0 : 32768.0;
    std::ostringstream maxDiff, psnr;
    maxDiff << std::setprecision(6) << comparison.dMaxAbsDiff << " of full scale (" << std::setprecision(3)
            << comparison.dMaxAbsDiff * fullScale << " steps of 1/" << fullScale << ")";
    psnr << std::fixed << std::setprecision(2) << comparison.dPsnr << " dB";
    summary.addFact("cpu versus gpu", "max abs difference", maxDiff.str());
    summary.addFact("cpu versus gpu", "PSNR", psnr.str());

    // 5. Write the results.
    OutputSet outputs;
    outputs.add(joinPath(options.sOutputDir, "cpu_blur.png"), *cpuBlur);
    outputs.add(joinPath(options.sOutputDir, "gpu_blur.png"), *gpuBlur);
    outputs.add(joinPath(options.sOutputDir, "gpu_swizzle.png"), *gpuSwizzle);
    outputs.add(joinPath(options.sOutputDir, "diff.png"), *comparison.pDiff);
    Stopwatch writeClock;
    outputs.writeAll();
    summary.addStage("write PNGs (libpng)", writeClock.seconds(), 4 * pixels);
    summary.addFact("output", "directory", options.sOutputDir);
    summary.addFact("output", "cpu_blur.png", "the CPU blur");
    summary.addFact("output", "gpu_blur.png", "the GPU blur");
    summary.addFact("output", "gpu_swizzle.png", "the input with red and blue exchanged on the GPU");
    summary.addFact("output", "diff.png", "|CPU - GPU|, amplified " + text(kDiffAmplification) + " times");

    summary.addFact("memory in use before clean-up", "objects (type 0)", memoryText(MEMORY_TYPE_OBJECT));
    summary.addFact("memory in use before clean-up", "pixels (type 1)", memoryText(MEMORY_TYPE_PIXEL));

    summary.addDump("input image", fullDump(input));
    summary.addDump("float layout image (CPU blur)", fullDump(*cpuBlurLayout));
    summary.addDump("CPU blur result", fullDump(*cpuBlur));
    summary.addDump("GPU blur result image (ImageGPU, before read-back)", gpuDump);
    summary.addDump("GPU blur result", fullDump(*gpuBlur));

    out << "image_runtime pipeline\n\n";
    summary.print(out);
}

} // namespace

void runPipeline(const Options& options, std::ostream& out)
{
    runStages(options, out);
    out << "\nat exit (everything released)\n"
        << "  " << std::left << std::setw(34) << "objects (type 0)" << memoryText(MEMORY_TYPE_OBJECT) << "\n"
        << "  " << std::left << std::setw(34) << "pixels (type 1)" << memoryText(MEMORY_TYPE_PIXEL) << "\n"
        << "  " << std::left << std::setw(34) << "GL objects" << countsText(OGL::Library::objectCounts()) << "\n";
    out.flush();
}

} // namespace VLK::Pipeline
