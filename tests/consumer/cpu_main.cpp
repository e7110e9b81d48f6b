// An outside CPU-only program, built against the installed package only. It
// is linked twice: to vlk::image_runtime alone (built with
// CONSUMER_OF_THE_GL_RUNTIME, it also asks the runtime whether it is up, so
// libimage_runtime is loaded and must find libvlk_ogl through its own run
// path), and to vlk::image_runtime_cpu, which must not bring any GL library
// along.
#include "core/core.h"
#include "image_runtime/image_runtime_cpu.h"
#ifdef CONSUMER_OF_THE_GL_RUNTIME
#include "image_runtime/ImageRuntimeLibrary.h"
#endif

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

using namespace VLK;

namespace {

int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::cerr << "FAILED: " << what << "\n";
        ++failures;
    }
}

std::size_t liveBlocks(MemoryType type)
{
    return memoryStatistics(type).liveBlocks;
}

class CountingProgress : public CPUProgressCallback {
public:
    void setProgress(float) override { ++nCalls; }
    bool isCancelled() override { return false; }
    int nCalls = 0;
};

} // namespace

int main()
{
    const MemoryStatistics objectsBefore = memoryStatistics(MEMORY_TYPE_OBJECT);
    const MemoryStatistics pixelsBefore = memoryStatistics(MEMORY_TYPE_PIXEL);
#ifdef CONSUMER_OF_THE_GL_RUNTIME
    check(!ImageRuntime::Library::isInitialized(), "CPU work needs no runtime initialisation");
#endif
    {
        std::vector<unsigned char> pixels(5 * 3 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 17);
        const ImageCPU input(
            ImageCPU::PIXEL_FORMAT_RGBA8, pixels.data(), 5, 3, PixelExtentInWorldSpace(1.0f, 1.0f), 2, 1, 0, 0);

        // What a C++ user writes first: the default deleter of std::unique_ptr.
        std::unique_ptr<ImageCPU> layout(ImageRuntime::convertImageToSIMDOptimized32FFormat(input));
        check(layout->isInSIMDOptimizedFormat(), "converted image is in the float layout");
        check(liveBlocks(MEMORY_TYPE_OBJECT) == objectsBefore.liveBlocks + 1, "the image object is tagged");
        check(liveBlocks(MEMORY_TYPE_PIXEL) == pixelsBefore.liveBlocks + 1, "its buffer is tagged pixel memory");

        CountingProgress progress;
        CPUProgressCallback::setCPUProgressCallback(&progress);
        // The kernel: every channel inverted, progress reported per row.
        for (std::size_t y = 0; y < layout->height(); ++y) {
            float* row = reinterpret_cast<float*>(layout->pixels_RGBA32F() + y * layout->physicalWidth());
            for (std::size_t i = 0; i < layout->width() * 4; ++i)
                row[i] = 1.0f - row[i];
            CPUProgressCallback::getCPUProgressCallback()->setProgress(100.0f * float(y + 1) / 3.0f);
        }
        CPUProgressCallback::setCPUProgressCallback(nullptr);
        check(progress.nCalls == 3, "progress callback called once per row");

        // Plain delete of a returned image.
        ImageCPU* output = ImageRuntime::convertImageFromSIMDOptimized32FFormat(*layout, ImageCPU::PIXEL_FORMAT_RGBA8);
        std::vector<unsigned char> inverted(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            inverted[i] = static_cast<unsigned char>(255 - pixels[i]);
        check(std::vector<unsigned char>(output->pixels(), output->pixels() + pixels.size()) == inverted,
            "the kernel's result comes back out of the float layout");
        std::ostringstream text;
        text << *output;
        check(text.str().find("Image size : 5 x 3\n") != std::string::npos, "text dump of the image");
        delete output;

        // A blank image deleted through its base class, one made by the caller
        // with new, and the library's own deleter: all three ways are exact.
        ImageBase* blank
            = ImageRuntime::getBlankSIMDOptimized32FFormat(3, 7, 2, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0);
        delete blank;
        ImageCPU* own
            = new ImageCPU(ImageCPU::PIXEL_FORMAT_LUMINANCE8, 4, 4, PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
        own->initializeToTransparentBlack();
        delete own;
        std::unique_ptr<ImageCPU, VLKDeleter<ImageCPU>> tagged(ImageRuntime::getBlankSIMDOptimized32FFormat(input));
        check(tagged->physicalWidth() == 8, "blank image of five RGBA pixels has rows of eight");
    }
    const MemoryStatistics objectsAfter = memoryStatistics(MEMORY_TYPE_OBJECT);
    const MemoryStatistics pixelsAfter = memoryStatistics(MEMORY_TYPE_PIXEL);
    check(objectsAfter.liveBlocks == objectsBefore.liveBlocks && objectsAfter.liveBytes == objectsBefore.liveBytes,
        "object memory back to its start");
    check(pixelsAfter.liveBlocks == pixelsBefore.liveBlocks && pixelsAfter.liveBytes == pixelsBefore.liveBytes,
        "pixel memory back to its start");
    if (failures != 0)
        return 1;
    std::cout << "cpu consumer ok\n";
    return 0;
}
