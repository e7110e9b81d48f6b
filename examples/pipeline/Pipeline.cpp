#include "Pipeline.h"

#include "BlurCPU.h"
#include "BlurGPU.h"
#include "Compare.h"
#include "ConsoleProgress.h"
#include "GaussianKernel.h"
#include "GpuSession.h"
#include "InterruptFlag.h"
#include "MemoryEstimate.h"
#include "OutputSet.h"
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
#include "image_runtime/VideoMemory.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <system_error>

namespace VLK::Pipeline {

namespace {

void prepareOutputDir(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        throw UsageError("cannot create output directory " + quoted(dir) + ": " + error.message());
    if (!std::filesystem::is_directory(dir, error))
        throw UsageError("output path " + quoted(dir) + " is not a directory");
    if (!Platform::canWriteInto(dir))
        throw UsageError("output directory " + quoted(dir) + " is not writable: " + std::strerror(errno));
}

template <class T> std::string text(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string sizeText(const ImageBase& image)
{
    return text(image.width()) + " x " + text(image.height());
}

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

std::string mebibytesText(std::uint64_t bytes)
{
    std::ostringstream stream;
    stream << (bytes + (1u << 20) - 1) / (1u << 20) << " MiB";
    return stream.str();
}

// The memory limit as the user gave it ("1K", "512M"; a bare number counts
// bytes), not rounded to another unit: a limit of 1K must not read as 1 MiB.
std::string limitText(const Options& options)
{
    const std::string& limit = options.sMemoryLimit;
    return !limit.empty() && limit.back() >= '0' && limit.back() <= '9' ? limit + " bytes" : limit;
}

// Refuses a picture whose run would need more memory than the limit, before
// its pixels are decoded or generated.
void checkMemory(
    const std::string& what, std::size_t width, std::size_t height, int channels, int bitDepth, const Options& options)
{
    const std::uint64_t needed = estimatedPeakBytes(width, height, channels, bitDepth);
    if (needed > options.nMemoryLimit)
        throw UsageError(what + " is " + text(width) + " x " + text(height) + " pixels: the run would need about "
            + mebibytesText(needed) + " of memory, more than the limit of " + limitText(options) + " (--memory-limit)");
}

// A pool cap that keeps the GPU blur's two float textures (and the swizzle
// route's smaller ones) for reuse: returned, they stay pooled, and the second
// run draws with them instead of making new ones while the driver may still
// hold the memory of the old.
VideoMemory::Configuration videoMemoryFor(const ImageCPU& layout)
{
    VideoMemory::Configuration configuration;
    const std::uint64_t floatTexture = pooledFloatTextureBytes(layout.width(), layout.height());
    configuration.setMaximumTexturePoolSize(std::max(configuration.maximumTexturePoolSize(), 3 * floatTexture));
    return configuration;
}

// The largest resident size the process has had so far.
std::string peakResidentText()
{
    return bytesText(std::size_t(Platform::peakResidentBytes()));
}

// Everything that holds tagged memory lives in here, so that the caller can
// show the accounting back at zero afterwards.
void runStages(const Options& options, std::ostream& out)
{
    Summary summary;

    // 1. The input: a PNG wrapped by an ImageCPU, or the generated picture;
    // either is refused before its pixels exist when the run would need more
    // memory than the limit. The output directory is made only once the
    // input is there.
    Stopwatch readClock;
    std::unique_ptr<PngFile, VLKDeleter<PngFile>> pngInput;
    ImageCPUPtr generated;
    if (!options.sInputPath.empty()) {
        const PngFile::HeaderCheck check = [&](const PngFile::Header& header) {
            checkMemory(
                quoted(options.sInputPath), header.nWidth, header.nHeight, header.nChannels, header.nBitDepth, options);
        };
        pngInput.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) PngFile(options.sInputPath, check));
    } else {
        checkMemory("the test picture", options.nWidth, options.nHeight, 4, 8, options);
        generated = makeTestPicture(options.nWidth, options.nHeight);
    }
    InterruptFlag::throwIfSet();
    prepareOutputDir(options.sOutputDir);
    const ImageCPU& input = pngInput ? pngInput->image() : *generated;
    const std::size_t pixels = input.numberOfPixels();
    summary.addStage(
        pngInput ? "read PNG (libpng)" : "generate test picture", readClock.seconds(), pixels, input.sizeInBytes());
    summary.addFact("input", "source", pngInput ? options.sInputPath : std::string("generated test picture"));
    summary.addFact("input", "size", sizeText(input));
    summary.addFact("input", "pixel format", text(input.pixelFormat()));
    summary.addFact("input", "blur radius",
        text(options.nRadius) + " (" + text(2 * options.nRadius + 1) + " taps, sigma " + text(options.nRadius / 2.0)
            + ")");
    summary.addFact("input", "estimated peak memory",
        mebibytesText(estimatedPeakBytes(input.width(), input.height(), int(nChannels(input.pixelFormat())),
            int(channelSizeBits(input.pixelFormat()))))
            + " (limit " + limitText(options) + ")");
    const std::string inputDump = fullDump(input);

    // 2. CPU: into the SIMD-optimised float layout, blur, and back.
    Stopwatch toLayoutClock;
    ImageCPUPtr layout(ImageRuntime::convertImageToSIMDOptimized32FFormat(input));
    summary.addStage("convert to SIMD float layout", toLayoutClock.seconds(), pixels, layout->sizeInBytes());
    InterruptFlag::throwIfSet();

    ImageCPUPtr cpuBlurLayout(ImageRuntime::getBlankSIMDOptimized32FFormat(*layout));
    Stopwatch cpuBlurClock;
    {
        ConsoleProgress progress("cpu blur", Platform::isStandardErrorTerminal(), options.bProgress);
        ScopedProgressCallback installed(progress);
        const bool completed = blurCPU(*layout, *cpuBlurLayout, options.nRadius);
        progress.finish();
        if (!completed)
            throw Cancelled(InterruptFlag::signalNumber());
    }
    summary.addStage("CPU blur (oneTBB, 2 passes)", cpuBlurClock.seconds(), pixels);

    Stopwatch fromLayoutClock;
    ImageCPUPtr cpuBlur(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*cpuBlurLayout, input.pixelFormat()));
    summary.addStage("convert from SIMD float layout", fromLayoutClock.seconds(), pixels, cpuBlur->sizeInBytes());
    // Each intermediate image goes as soon as its last reader is done, which
    // keeps the peak to about one float image per stage.
    const std::string cpuBlurLayoutDump = fullDump(*cpuBlurLayout);
    cpuBlurLayout.reset();
    InterruptFlag::throwIfSet();

    // 3. GPU: the same blur as GLSL, then the client-storage route. Everything
    // GL lives inside this scope and is gone when the session ends.
    ImageCPUPtr gpuBlur, gpuSwizzle, rgba8;
    std::string gpuDump;
    {
        Stopwatch startClock;
        GpuSession session(videoMemoryFor(*layout));
        summary.addStage("GL start-up (EGL, runtime)", startClock.seconds(), 0);
        summary.addFact("gpu", "renderer", glString(GL_RENDERER) + ", OpenGL " + glString(GL_VERSION));
        {
            TextureUpload upload;
            BlurGPU blur(options.nRadius);
            // Two runs: the first links the program and lets the driver
            // generate its code; the second finds the program cached and its
            // textures and pixel buffers in the pool.
            ImageCPUPtr gpuLayout;
            for (const char* run : { "first", "second" }) {
                BlurGPUReport report;
                gpuLayout.reset();
                gpuLayout = blur.run(*layout, upload, report);
                const std::string suffix = std::string(" (") + run + " run)";
                summary.addStage("GPU upload (asyncUpload)" + suffix, report.dUpload, pixels, layout->sizeInBytes());
                summary.addStage("GPU blur (GLSL, 2 passes)" + suffix, report.dDraw, pixels);
                summary.addStage("allocate read-back image" + suffix, report.dAllocate, pixels, report.nReadBackBytes);
                summary.addStage("GPU read back, blocking" + suffix, report.dReadBack, pixels, report.nReadBackBytes);
                summary.addStage(
                    "GPU read back, fenced" + suffix, report.dReadBackFenced, pixels, report.nReadBackBytes);
                if (report.dChannels > 0.0)
                    summary.addStage("GPU result to input channels" + suffix, report.dChannels, pixels);
                gpuDump = report.sResultDump;
                InterruptFlag::throwIfSet();
            }
            layout.reset();
            Stopwatch gpuFromLayoutClock;
            gpuBlur.reset(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*gpuLayout, input.pixelFormat()));
            summary.addStage("convert GPU result from float layout", gpuFromLayoutClock.seconds(), pixels);
            gpuLayout.reset();

            Stopwatch swizzleClock;
            if (input.pixelFormat() != ImageCPU::PIXEL_FORMAT_RGBA8)
                rgba8 = makeRgba8Copy(input);
            gpuSwizzle = swizzleGPU(rgba8 ? *rgba8 : input, upload);
            rgba8.reset();
            summary.addStage("GPU client-storage swizzle", swizzleClock.seconds(), pixels);

            const TexturePool::Statistics pool = ImageRuntime::Library::texturePool()->statistics();
            summary.addFact("gpu resources", "2D textures", kindText(pool.texture2D));
            summary.addFact("gpu resources", "client-storage textures", kindText(pool.clientStorage));
            summary.addFact("gpu resources", "free textures evicted at the cap", text(pool.evictions));
            summary.addFact("gpu resources", "purged by age, huge returns",
                text(pool.purged) + " (" + bytesText(std::size_t(pool.bytesPurged)) + "), " + text(pool.hugeReturns));
            summary.addFact("gpu resources", "allocations out of memory",
                text(pool.outOfMemory) + ", " + text(pool.outOfMemoryRecovered) + " recovered");
            summary.addFact("gpu resources", "bytes pooled",
                bytesText(std::size_t(pool.bytesPooled)) + ", at most "
                    + bytesText(std::size_t(pool.bytesPooledHighWater)));
            summary.addFact("gpu resources", "pixel-buffer chunks uploaded",
                text(upload.uploadCount()) + " (buffers " + kindText(pool.pixelBuffer) + ", "
                    + bytesText(std::size_t(pool.pixelBufferBytes)) + " queued)");
            summary.addFact("gpu resources", "programs linked",
                text(ShaderManagerOGL::Instance()->GetNumShaders())
                    + " in the shader cache, plus the upload's swizzle program");
            summary.addFact("gpu resources", "GL objects alive", countsText(OGL::Library::objectCounts()));
        }
    }
    InterruptFlag::throwIfSet();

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
    OutputSet outputs(options.sOutputDir);
    outputs.add("cpu_blur.png", *cpuBlur);
    outputs.add("gpu_blur.png", *gpuBlur);
    outputs.add("gpu_swizzle.png", *gpuSwizzle);
    outputs.add("diff.png", *comparison.pDiff);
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
    summary.addFact("memory in use before clean-up", "peak resident size", peakResidentText());

    summary.addDump("input image", inputDump);
    summary.addDump("float layout image (CPU blur)", cpuBlurLayoutDump);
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
