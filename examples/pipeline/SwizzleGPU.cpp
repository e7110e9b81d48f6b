/*
 * Converts integer images to RGBA8 on the CPU, and sends an RGBA8 picture through a pooled
 * client-storage texture to the GPU and back. swizzleGPU() accepts RGBA8 only, so other integer
 * formats go through makeRgba8Copy() first. Both return a new image that the caller owns and leave
 * the input unchanged.
 */
#include "SwizzleGPU.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/images/TextureUpload.h"
#include "ogl/TextureRECT.h"

#include <cstdint>
#include <cstring>

namespace VLK::Pipeline {

namespace {

constexpr const char* kUnit = "examples/pipeline/SwizzleGPU";

// Hands a client-storage rectangle back to its pool when the scope ends.
class PooledRectangle {
public:
    // The pool is held by reference and must outlive this object, since the destructor hands the
    // texture back to it.
    PooledRectangle(TexturePool& pool, std::uint32_t width, std::uint32_t height)
        : oPool_(pool)
        , pTexture_(pool.getClientStorageTextureRECTFromPool(
              width, height, OGL::Texture::GL2Format(GL_BGRA), OGL::Texture::GL2Type(GL_UNSIGNED_BYTE)))
    {
    }
    ~PooledRectangle() { oPool_.returnClientStorageTextureRECTToPool(pTexture_); }
    // A copy would return the same texture to the pool twice.
    PooledRectangle(const PooledRectangle&) = delete;
    PooledRectangle& operator=(const PooledRectangle&) = delete;

    OGL::TextureRECT* get() const { return pTexture_; }

private:
    TexturePool& oPool_;
    OGL::TextureRECT* pTexture_;
};

// Values above 32768 are clamped to 1.0 first, or the result would not fit a byte. Adding 16384,
// half the divisor, rounds to nearest: 16384 gives (16384 * 255 + 16384) / 32768 = 128, and 32768
// gives 255.
unsigned char to8(const unsigned char* sample, bool sixteen)
{
    if (!sixteen)
        return *sample;
    // Copied bytewise because the sample is addressed through a byte pointer, which promises no
    // alignment for a 16-bit read.
    std::uint16_t v;
    std::memcpy(&v, sample, 2);
    return static_cast<unsigned char>((std::uint32_t(v > 32768 ? 32768 : v) * 255u + 16384u) / 32768u);
}

} // namespace

ImageCPUPtr makeRgba8Copy(const ImageCPU& image)
{
    const ImageCPU::tePixelFormat format = image.pixelFormat();
    if (!isInt(format))
        raise<InternalException>(kUnit, __LINE__, "an RGBA8 copy is made of integer images only");
    const std::size_t channels = nChannels(format);
    const bool sixteen = channelSizeBits(format) == 16;
    // Only the 8-bit formats are listed here; 16-bit colour images are read in red, green, blue
    // order.
    const bool bgr = format == ImageCPU::PIXEL_FORMAT_BGR8 || format == ImageCPU::PIXEL_FORMAT_BGRA8;
    const std::size_t sampleBytes = sixteen ? 2 : 1;
    ImageCPUPtr copy(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(ImageCPU::PIXEL_FORMAT_RGBA8, image.width(),
        image.height(), image.pixelExtent(), image.offsetX(), image.offsetY(), 0, 0));
    for (std::size_t y = 0; y < image.height(); ++y) {
        // Source rows are stepped by the physical width, which can exceed the visible width, while
        // rows of the copy are stepped by the visible width.
        const unsigned char* row = image.pixels() + y * image.physicalWidth() * pixelSizeBytes(format);
        PixelRGBA8* out = copy->pixels_RGBA8() + y * image.width();
        for (std::size_t x = 0; x < image.width(); ++x) {
            const unsigned char* p = row + x * channels * sampleBytes;
            auto sample = [&](std::size_t c) { return to8(p + c * sampleBytes, sixteen); };
            // With two channels the second is alpha, so sample(1) goes to alpha and not to green.
            if (channels <= 2) {
                const unsigned char l = sample(0);
                out[x] = PixelRGBA8 { l, l, l, channels == 2 ? sample(1) : static_cast<unsigned char>(255) };
            } else {
                const unsigned char a = channels == 4 ? sample(3) : static_cast<unsigned char>(255);
                out[x] = bgr ? PixelRGBA8 { sample(2), sample(1), sample(0), a }
                             : PixelRGBA8 { sample(0), sample(1), sample(2), a };
            }
        }
    }
    return copy;
}

ImageCPUPtr swizzleGPU(const ImageCPU& rgba8, TextureUpload& upload)
{
    if (rgba8.pixelFormat() != ImageCPU::PIXEL_FORMAT_RGBA8)
        raise<InternalException>(kUnit, __LINE__, "the swizzle route takes an RGBA8 picture");
    // Sizes are narrowed to 32 bits here for the texture calls, and the copy loop below uses the
    // narrowed values.
    const std::uint32_t width = std::uint32_t(rgba8.width()), height = std::uint32_t(rgba8.height());
    TexturePool* pool = ImageRuntime::Library::texturePool();
    if (pool == nullptr)
        raise<InternalException>(kUnit, __LINE__, "the current context has no texture pool");

    // The BGRA copy goes straight into the rectangle's client memory, whose
    // rows are as wide as the rectangle (a multiple of 64 pixels).
    PooledRectangle rectangle(*pool, width, height);
    auto* client = static_cast<PixelBGRA8*>(rectangle.get()->clientMemory());
    // The row step must come from the rectangle, not the picture. For a picture 100 pixels wide in
    // a rectangle of 128, row 1 starts at pixel 128, and pixels 100 to 127 of each row stay
    // unwritten.
    const std::size_t clientWidth = rectangle.get()->width(0);
    for (std::size_t y = 0; y < height; ++y) {
        const PixelRGBA8* in = rgba8.pixels_RGBA8() + y * rgba8.physicalWidth();
        PixelBGRA8* out = client + y * clientWidth;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = PixelBGRA8 { in[x].b, in[x].g, in[x].r, in[x].a };
    }

    // Declared after the rectangle and so destroyed before it; the rectangle goes back to the pool
    // only once the read-back below is over.
    ImageGPU target(rgba8.offset(), rgba8.size(), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, rgba8.pixelExtent(), false);
    upload.clientStorageUpload(target.texture(), rectangle.get(), 0, 0, 0, width, height,
        OGL::Texture::GL2Format(GL_BGRA), OGL::Texture::GL2Type(GL_UNSIGNED_BYTE), true);

    ImageCPUPtr result(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__) ImageCPU(
        ImageCPU::PIXEL_FORMAT_RGBA8, width, height, rgba8.pixelExtent(), rgba8.offsetX(), rgba8.offsetY(), 0, 0));
    // A pure red pixel (255, 0, 0, 255) arrives here as (0, 0, 255, 255).
    target.readBack(*result);
    return result;
}

} // namespace VLK::Pipeline
