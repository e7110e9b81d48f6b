#include "Pipeline.h"

#include "BlurCPU.h"
#include "BlurGPU.h"
#include "Compare.h"
#include "ConsoleProgress.h"
#include "FrameSource.h"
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
#include "image_runtime/images/FrameStream.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "platform/Platform.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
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
    const std::string& what, std::size_t width, std::size_t height, std::uint64_t needed, const Options& options)
{
    if (needed > options.nMemoryLimit)
        throw UsageError(what + " is " + text(width) + " x " + text(height) + " pixels: the run would need about "
            + mebibytesText(needed) + " of memory, more than the limit of " + limitText(options) + " (--memory-limit)");
}

// A pool cap that keeps `textures` float textures of the picture's size (and
// the swizzle route's smaller ones) for reuse: the GPU blur's, or a frame
// stream's with those of the serial loop. Returned, they stay pooled, and the
// next run or frame draws with them instead of making new ones while the
// driver may still hold the memory of the old.
VideoMemory::Configuration videoMemoryFor(std::size_t width, std::size_t height, std::uint64_t textures)
{
    VideoMemory::Configuration configuration;
    const std::uint64_t floatTexture = pooledFloatTextureBytes(width, height);
    configuration.setMaximumTexturePoolSize(std::max(configuration.maximumTexturePoolSize(), textures * floatTexture));
    return configuration;
}

// The largest resident size the process has had so far.
std::string peakResidentText()
{
    return bytesText(std::size_t(Platform::peakResidentBytes()));
}

// What is still allocated before the run's objects go, and the peak so far.
void addMemoryFacts(Summary& summary)
{
    summary.addFact("memory in use before clean-up", "objects (type 0)", memoryText(MEMORY_TYPE_OBJECT));
    summary.addFact("memory in use before clean-up", "pixels (type 1)", memoryText(MEMORY_TYPE_PIXEL));
    summary.addFact("memory in use before clean-up", "peak resident size", peakResidentText());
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
            checkMemory(quoted(options.sInputPath), header.nWidth, header.nHeight,
                estimatedPeakBytes(header.nWidth, header.nHeight, header.nChannels, header.nBitDepth), options);
        };
        pngInput.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) PngFile(options.sInputPath, check));
    } else {
        checkMemory("the test picture", options.nWidth, options.nHeight,
            estimatedPeakBytes(options.nWidth, options.nHeight, 4, 8), options);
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
        GpuSession session(videoMemoryFor(layout->width(), layout->height(), 3));
        summary.addStage(
            std::string("GL start-up (") + Platform::glWindowSystem() + ", runtime)", startClock.seconds(), 0);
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

    addMemoryFacts(summary);

    summary.addDump("input image", inputDump);
    summary.addDump("float layout image (CPU blur)", cpuBlurLayoutDump);
    summary.addDump("CPU blur result", fullDump(*cpuBlur));
    summary.addDump("GPU blur result image (ImageGPU, before read-back)", gpuDump);
    summary.addDump("GPU blur result", fullDump(*gpuBlur));

    out << "image_runtime pipeline\n\n";
    summary.print(out);
}

// The CPU progress callback while the frames of a window blur at once: it
// relays the interrupt flag only, since each frame counts its own rows and
// their percentages mean nothing side by side; the console is told of
// finished frames instead.
class CancelOnInterrupt : public CPUProgressCallback {
public:
    void setProgress(float) override { }
    bool isCancelled() override { return InterruptFlag::isSet(); }
};

// "0007" for the seventh frame, index 6.
std::string frameNumber(std::size_t index)
{
    std::ostringstream number;
    number << std::setw(4) << std::setfill('0') << index + 1;
    return number.str();
}

// "gpu_blur_0007.png" for the seventh frame.
std::string frameName(const char* stem, std::size_t index)
{
    return std::string(stem) + "_" + frameNumber(index) + ".png";
}

std::string framesPerSecondText(std::size_t frames, double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << (seconds > 0.0 ? double(frames) / seconds : 0.0) << " frames/s ("
         << std::setprecision(2) << seconds * 1e3 / double(frames) << " ms a frame)";
    return text.str();
}

// One frame of a window, from its picture to its results.
struct WindowFrame {
    FrameSource::Picture oPicture;
    ImageCPUPtr pLayout; // the picture in the float layout
    ImageCPUPtr pRgba; // its RGBA GPU frame, unless the layout is RGBA
    ImageCPUPtr pCpuBlur; // the CPU blur, in the picture's format
    ImageCPUPtr pGpuRead; // the stream's result, RGBA float layout
    ImageCPUPtr pGpuBlur; // the GPU blur, in the picture's format

    const ImageCPU& gpuFrame() const { return pRgba ? *pRgba : *pLayout; }
};

// Where the time of a sequence goes, summed over its frames.
struct SequenceTimes {
    double dRead = 0.0, dToLayout = 0.0, dCpuBlur = 0.0, dWarmUp = 0.0, dSerial = 0.0, dStream = 0.0;
    double dFromLayout = 0.0, dSwizzle = 0.0, dCompare = 0.0, dWrite = 0.0;
};

// The GPU blur the serial loop runs for one frame: a pooled source, the
// chunked upload, both passes and a blocking read-back into `into`.
void serialBlur(BlurGPU& blur, TextureUpload& upload, const ImageCPU& frame, ImageCPU& into)
{
    const int2 offset(frame.offsetX(), frame.offsetY());
    ImageGPU source(offset, frame.size(), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, frame.pixelExtent(), false);
    source.setFilter(GL_NEAREST, GL_NEAREST);
    source.setWrap(GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    upload.asyncUpload(source.texture(), 0, 0, 0, unsigned(frame.width()), unsigned(frame.height()),
        OGL::Texture::GL2Format(GL_RGBA), OGL::Texture::GL2Type(GL_FLOAT), frame.pixels(),
        unsigned(frame.physicalWidth()));
    ImageGPU target(offset, frame.size(), ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, frame.pixelExtent(), false);
    blur.draw(source, target);
    target.readBack(into);
}

// Pushes the window's GPU frames through the stream, popping the oldest
// whenever the ring is full, and drains it.
void streamWindow(FrameStream& stream, WindowFrame* frames, std::size_t count)
{
    std::size_t popped = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (stream.full())
            stream.pop(*frames[popped++].pGpuRead);
        stream.push(frames[k].gpuFrame());
    }
    while (popped < count)
        stream.pop(*frames[popped++].pGpuRead);
}

// A blank RGBA float layout image of the frame's place, its pages touched so
// that no read-back into it pays for their first use.
ImageCPUPtr readBackImage(const ImageCPU& frame)
{
    ImageCPUPtr image(ImageRuntime::getBlankSIMDOptimized32FFormat(
        4, int(frame.width()), int(frame.height()), frame.pixelExtent(), frame.offsetX(), frame.offsetY()));
    std::fill(image->pixels(), image->pixels() + image->sizeInBytes(), 0);
    return image;
}

// A sequence: frames go through in windows of `depth` frames. A window's
// pictures are read, blurred on the CPU all at once (oneTBB, frames and rows
// in parallel), blurred on the GPU twice, frame by frame (the serial loop)
// and through the frame stream, whose results are the ones kept, and
// compared and written into the run's folder; the output set is switched
// when the last window is done, all pictures or none.
void runSequenceStages(const Options& options, std::ostream& out)
{
    Summary summary;
    SequenceTimes times;
    const std::size_t depth = options.nDepth;
    const FrameSource source(options, [&](const std::string& what, const PngFile::Header& header) {
        checkMemory(what, header.nWidth, header.nHeight,
            estimatedSequencePeakBytes(header.nWidth, header.nHeight, header.nChannels, header.nBitDepth, depth),
            options);
    });
    InterruptFlag::throwIfSet();
    prepareOutputDir(options.sOutputDir);
    const PngFile::Header& header = source.header();
    const std::size_t frames = source.count();
    const std::size_t pixels = header.nWidth * header.nHeight;

    OutputSet outputs(options.sOutputDir);
    Comparison worst;
    worst.dPsnr = std::numeric_limits<double>::infinity();
    std::size_t worstFrame = 0;
    std::string renderer;
    ImageCPU::tePixelFormat format = ImageCPU::PIXEL_FORMAT_RGBA8;
    ConsoleProgress progress("cpu blur", Platform::isStandardErrorTerminal(), options.bProgress);
    {
        GpuSession session(videoMemoryFor(header.nWidth, header.nHeight, 2 * depth + 4));
        renderer = glString(GL_RENDERER) + ", OpenGL " + glString(GL_VERSION);
        TextureUpload upload;
        BlurGPU blur(options.nRadius);
        FrameStream stream(depth, ImageCPU::PIXEL_FORMAT_RGBA32F, ImageGPU::GPU_PIXEL_FORMAT_RGBA32F,
            [&blur](const ImageGPU& from, ImageGPU& to) { blur.draw(from, to); });
        ImageCPUPtr serialInto;
        std::atomic<std::size_t> blurred { 0 };
        std::vector<WindowFrame, VLKAllocator<WindowFrame>> window;
        for (std::size_t first = 0; first < frames; first += depth) {
            const std::size_t count = std::min(depth, frames - first);
            window.clear();
            window.resize(count);

            Stopwatch readClock;
            for (WindowFrame& frame : window) {
                frame.oPicture = source.read(first + std::size_t(&frame - window.data()));
                InterruptFlag::throwIfSet();
            }
            times.dRead += readClock.seconds();
            if (first == 0) {
                const ImageCPU& picture = window[0].oPicture.image();
                format = picture.pixelFormat();
                summary.addFact("input", "source", source.description());
                summary.addFact("input", "frames", text(frames) + ", " + text(depth) + " in flight on the GPU");
                summary.addFact("input", "size", sizeText(picture));
                summary.addFact("input", "pixel format", text(format));
                summary.addFact("input", "blur radius",
                    text(options.nRadius) + " (" + text(2 * options.nRadius + 1) + " taps, sigma "
                        + text(options.nRadius / 2.0) + ")");
                summary.addFact("input", "estimated peak memory",
                    mebibytesText(estimatedSequencePeakBytes(
                        header.nWidth, header.nHeight, header.nChannels, header.nBitDepth, depth))
                        + " (limit " + limitText(options) + ")");
            }

            Stopwatch toLayoutClock;
            for (WindowFrame& frame : window) {
                frame.pLayout.reset(ImageRuntime::convertImageToSIMDOptimized32FFormat(frame.oPicture.image()));
                frame.pRgba = BlurGPU::rgbaFrame(*frame.pLayout);
                InterruptFlag::throwIfSet();
            }
            times.dToLayout += toLayoutClock.seconds();

            // The CPU blurs the whole window at once.
            Stopwatch cpuClock;
            {
                CancelOnInterrupt cancel;
                ScopedProgressCallback installed(cancel);
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const auto& range) {
                    for (std::size_t k = range.begin(); k != range.end(); ++k) {
                        WindowFrame& frame = window[k];
                        ImageCPUPtr layout(ImageRuntime::getBlankSIMDOptimized32FFormat(*frame.pLayout));
                        if (!blurCPU(*frame.pLayout, *layout, options.nRadius))
                            return;
                        frame.pCpuBlur.reset(ImageRuntime::convertImageFromSIMDOptimized32FFormat(*layout, format));
                        progress.setProgress(100.0f * float(++blurred) / float(frames));
                    }
                });
            }
            InterruptFlag::throwIfSet();
            times.dCpuBlur += cpuClock.seconds();

            // The first frame links the program, lets the driver generate
            // its code and fills the pool and the stream's slots; no loop
            // measured below pays for that.
            if (first == 0) {
                Stopwatch warmUpClock;
                serialInto = readBackImage(window[0].gpuFrame());
                serialBlur(blur, upload, window[0].gpuFrame(), *serialInto);
                for (std::size_t k = 0; k < depth; ++k)
                    stream.push(window[0].gpuFrame());
                while (stream.inFlight() != 0)
                    stream.pop(*serialInto);
                times.dWarmUp = warmUpClock.seconds();
                InterruptFlag::throwIfSet();
            }

            Stopwatch serialClock;
            for (const WindowFrame& frame : window)
                serialBlur(blur, upload, frame.gpuFrame(), *serialInto);
            times.dSerial += serialClock.seconds();
            InterruptFlag::throwIfSet();

            for (WindowFrame& frame : window)
                frame.pGpuRead = readBackImage(frame.gpuFrame());
            Stopwatch streamClock;
            streamWindow(stream, window.data(), count);
            times.dStream += streamClock.seconds();
            InterruptFlag::throwIfSet();

            Stopwatch fromLayoutClock;
            for (WindowFrame& frame : window) {
                ImageCPUPtr channels;
                if (frame.pRgba)
                    channels = BlurGPU::channelsOf(*frame.pGpuRead, *frame.pLayout);
                frame.pGpuBlur.reset(ImageRuntime::convertImageFromSIMDOptimized32FFormat(
                    channels ? *channels : *frame.pGpuRead, format));
                frame.pLayout.reset();
                frame.pRgba.reset();
                frame.pGpuRead.reset();
            }
            times.dFromLayout += fromLayoutClock.seconds();
            InterruptFlag::throwIfSet();

            for (WindowFrame& frame : window) {
                const std::size_t index = first + std::size_t(&frame - window.data());
                const ImageCPU& picture = frame.oPicture.image();
                Stopwatch swizzleClock;
                ImageCPUPtr rgba8;
                if (picture.pixelFormat() != ImageCPU::PIXEL_FORMAT_RGBA8)
                    rgba8 = makeRgba8Copy(picture);
                ImageCPUPtr swizzled = swizzleGPU(rgba8 ? *rgba8 : picture, upload);
                times.dSwizzle += swizzleClock.seconds();

                Stopwatch compareClock;
                Comparison comparison = compareImages(*frame.pCpuBlur, *frame.pGpuBlur);
                times.dCompare += compareClock.seconds();

                Stopwatch writeClock;
                outputs.writeNow(frameName("cpu_blur", index), *frame.pCpuBlur);
                outputs.writeNow(frameName("gpu_blur", index), *frame.pGpuBlur);
                outputs.writeNow(frameName("gpu_swizzle", index), *swizzled);
                outputs.writeNow(frameName("diff", index), *comparison.pDiff);
                times.dWrite += writeClock.seconds();
                if (comparison.dMaxAbsDiff > worst.dMaxAbsDiff || index == 0) {
                    worst.dMaxAbsDiff = comparison.dMaxAbsDiff;
                    worstFrame = index;
                }
                worst.dPsnr = std::min(worst.dPsnr, comparison.dPsnr);
                frame = WindowFrame();
            }
        }
        progress.finish();
        summary.addFact("gpu", "renderer", renderer);
        summary.addFact("gpu", "serial loop", framesPerSecondText(frames, times.dSerial));
        std::ostringstream streamText;
        streamText << framesPerSecondText(frames, times.dStream) << ", " << std::fixed << std::setprecision(2)
                   << (times.dStream > 0.0 ? times.dSerial / times.dStream : 0.0) << " x the serial loop";
        summary.addFact("gpu", "frame stream, depth " + text(depth), streamText.str());
        const TexturePool::Statistics pool = ImageRuntime::Library::texturePool()->statistics();
        summary.addFact("gpu resources", "2D textures", kindText(pool.texture2D));
        summary.addFact("gpu resources", "bytes pooled",
            bytesText(std::size_t(pool.bytesPooled)) + ", at most "
                + bytesText(std::size_t(pool.bytesPooledHighWater)));
        summary.addFact("gpu resources", "GL objects alive", countsText(OGL::Library::objectCounts()));
    }

    Stopwatch switchClock;
    outputs.writeAll();
    const double switchSeconds = switchClock.seconds();

    const std::size_t all = frames * pixels;
    summary.addStage(options.sInputDir.empty() ? "generate test frames" : "read PNGs (libpng)", times.dRead, all);
    summary.addStage("convert to SIMD float layout", times.dToLayout, all);
    summary.addStage("CPU blur (oneTBB, frames in parallel)", times.dCpuBlur, all);
    summary.addStage("GPU warm-up (link, first draws, pool)", times.dWarmUp, 0);
    summary.addStage("GPU serial loop (upload, blur, read back)", times.dSerial, all);
    summary.addStage("GPU frame stream, depth " + text(depth), times.dStream, all);
    summary.addStage("GPU results from float layout", times.dFromLayout, all);
    summary.addStage("GPU client-storage swizzle", times.dSwizzle, all);
    summary.addStage("compare CPU and GPU", times.dCompare, all);
    summary.addStage("write PNGs (libpng)", times.dWrite, 4 * all);
    summary.addStage("switch the pictures into place", switchSeconds, 0);

    const double fullScale = channelSizeBits(format) == 8 ? 255.0 : 32768.0;
    std::ostringstream maxDiff, psnr;
    maxDiff << std::setprecision(6) << worst.dMaxAbsDiff << " of full scale (" << std::setprecision(3)
            << worst.dMaxAbsDiff * fullScale << " steps of 1/" << fullScale << "), frame " << worstFrame + 1;
    psnr << std::fixed << std::setprecision(2) << worst.dPsnr << " dB, the lowest of the frames";
    summary.addFact("cpu versus gpu", "max abs difference", maxDiff.str());
    summary.addFact("cpu versus gpu", "PSNR", psnr.str());

    summary.addFact("output", "directory", options.sOutputDir);
    summary.addFact("output", "frames", frameNumber(0) + " to " + frameNumber(frames - 1) + " in each name below");
    summary.addFact("output", "cpu_blur_NNNN.png", "the CPU blur");
    summary.addFact("output", "gpu_blur_NNNN.png", "the GPU blur (the frame stream's)");
    summary.addFact("output", "gpu_swizzle_NNNN.png", "the frame with red and blue exchanged on the GPU");
    summary.addFact("output", "diff_NNNN.png", "|CPU - GPU|, amplified " + text(kDiffAmplification) + " times");
    addMemoryFacts(summary);

    out << "image_runtime pipeline\n\n";
    summary.print(out);
}

} // namespace

void runPipeline(const Options& options, std::ostream& out)
{
    if (options.isSequence())
        runSequenceStages(options, out);
    else
        runStages(options, out);
    out << "\nat exit (everything released)\n"
        << "  " << std::left << std::setw(34) << "objects (type 0)" << memoryText(MEMORY_TYPE_OBJECT) << "\n"
        << "  " << std::left << std::setw(34) << "pixels (type 1)" << memoryText(MEMORY_TYPE_PIXEL) << "\n"
        << "  " << std::left << std::setw(34) << "GL objects" << countsText(OGL::Library::objectCounts()) << "\n";
    out.flush();
}

} // namespace VLK::Pipeline
