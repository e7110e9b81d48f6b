/*
 * Finds the GL format and type that carry one GPU pixel format into one CPU pixel format, checks
 * regions against images, and copies texels out of a texture. One constant table serves both
 * lookups: by the pair of formats for a transfer, or by the CPU format alone for the GPU format
 * that holds it. The two region checks build on each other: the one against the buffer relies on
 * the one against the image's rectangle having passed. The copy itself checks neither formats nor
 * region, so callers settle both first.
 */
#include "image_runtime/internal/readback/ReadBackTransfer.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/FrameBuffer.h"
#include "ogl/Object.h"
#include "ogl/ScopedState.h"

#include <cstdint>
#include <sstream>

namespace VLK {

namespace {

// The first two fields are the search key, the last two go to glReadPixels unchanged. The pixel
// size is not stored here but computed from the CPU format when a row is found.
struct FormatPair {
    ImageGPU::tePixelFormat eGPU;
    ImageCPU::tePixelFormat eCPU;
    GLenum nFormat;
    GLenum nType;
};

// Every pair with a transfer. Each matching pair transfers in the texture's own
// layout, which lets the driver copy rows as they are; the BGR orders are
// converted by GL. The half-float luminance formats have no CPU image.
constexpr FormatPair kPairs[] = {
    { ImageGPU::GPU_PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_RGBA8, ImageCPU::PIXEL_FORMAT_BGRA8, GL_BGRA, GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_RGB8, GL_RGB, GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_RGB8, ImageCPU::PIXEL_FORMAT_BGR8, GL_BGR, GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_RGBA16, ImageCPU::PIXEL_FORMAT_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT },
    { ImageGPU::GPU_PIXEL_FORMAT_RGB16, ImageCPU::PIXEL_FORMAT_RGB16, GL_RGB, GL_UNSIGNED_SHORT },
    { ImageGPU::GPU_PIXEL_FORMAT_RGBA16F, ImageCPU::PIXEL_FORMAT_RGBA16F, GL_RGBA, GL_HALF_FLOAT },
    { ImageGPU::GPU_PIXEL_FORMAT_RGB16F, ImageCPU::PIXEL_FORMAT_RGB16F, GL_RGB, GL_HALF_FLOAT },
    { ImageGPU::GPU_PIXEL_FORMAT_RGBA32F, ImageCPU::PIXEL_FORMAT_RGBA32F, GL_RGBA, GL_FLOAT },
    { ImageGPU::GPU_PIXEL_FORMAT_RGB32F, ImageCPU::PIXEL_FORMAT_RGB32F, GL_RGB, GL_FLOAT },
    { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE8, ImageCPU::PIXEL_FORMAT_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE32F, ImageCPU::PIXEL_FORMAT_LUMINANCE32F, GL_LUMINANCE, GL_FLOAT },
    { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA8, GL_LUMINANCE_ALPHA,
        GL_UNSIGNED_BYTE },
    { ImageGPU::GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F, ImageCPU::PIXEL_FORMAT_LUMINANCE_ALPHA32F, GL_LUMINANCE_ALPHA,
        GL_FLOAT },
};

} // namespace

// Writes `transfer` only when a row matches; after a false result it still holds what the caller
// put there.
bool findTransfer(ImageGPU::tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat, PackTransfer& transfer)
{
    for (const FormatPair& pair : kPairs)
        if (pair.eGPU == gpuFormat && pair.eCPU == cpuFormat) {
            // The size is that of the CPU format, since that is the side laid out in memory.
            transfer = PackTransfer { pair.nFormat, pair.nType, pixelSizeBytes(cpuFormat) };
            return true;
        }
    return false;
}

PackTransfer packTransferOf(const char* unit, ImageGPU::tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat)
{
    PackTransfer transfer {};
    if (findTransfer(gpuFormat, cpuFormat, transfer))
        return transfer;
    std::ostringstream message;
    message << "No read-back from " << gpuFormat << " into " << cpuFormat;
    raise<ParameterException>(unit, __LINE__, message.str());
}

// Each CPU format stands in one row of the table, so the first match is the only one. A second row
// with the same CPU format would make the answer depend on row order.
bool gpuFormatHolding(ImageCPU::tePixelFormat cpuFormat, ImageGPU::tePixelFormat& gpuFormat)
{
    for (const FormatPair& pair : kPairs)
        if (pair.eCPU == cpuFormat) {
            gpuFormat = pair.eGPU;
            return true;
        }
    return false;
}

void requireRegionInBuffer(const char* unit, const ImageCPU& image, const int2& offset, const size2& size)
{
    // Tested before the pixel pointer, so an empty region passes even for an image without a
    // buffer.
    if (size.i == 0 || size.j == 0)
        return;
    // Inside the image's rectangle the region starts at a buffer column and
    // row of at least 0; told apart in 64 bits, as an offset of INT_MIN puts
    // pixel-space row 0 at buffer row 2^31.
    const std::uint64_t endColumn = std::uint64_t(std::int64_t(offset.i) - image.offsetX()) + size.i;
    const std::uint64_t endRow = std::uint64_t(std::int64_t(offset.j) - image.offsetY()) + size.j;
    // With offsetX() 10, a region at 14 of width 8 starts at buffer column 4 and ends at 12, so
    // the buffer needs 12 columns. The sums are unsigned: a region starting one pixel left of the
    // image would give 2^64 - 1 + 8, which wraps to 7 and passes. That is why the region must
    // already lie inside the rectangle.
    if (endColumn <= image.physicalWidth() && endRow <= image.physicalHeight() && image.pixels() != nullptr)
        return;
    std::ostringstream message;
    message << "Region (" << offset.i << ", " << offset.j << ") " << size.i << " x " << size.j << " needs " << endColumn
            << " x " << endRow << " pixels of the CPU image's buffer, which has " << image.physicalWidth() << " x "
            << image.physicalHeight();
    raise<ParameterException>(unit, __LINE__, message.str());
}

// The extents are compared with the image's before they are cast: a size_t of 2^64 - 1 would turn
// into -1 and slip through the sums. For an image at column 10 of width 100, offset 60 with width
// 50 ends at 110 and fits, while offset 61 ends at 111 and throws.
void requireRegionInside(
    const char* unit, const char* what, const ImageBase& image, const int2& offset, const size2& size)
{
    // Signed 64-bit arithmetic is exact for every int offset and size_t extent below 2^62.
    const bool inside = offset.i >= image.offsetX() && offset.j >= image.offsetY() && size.i <= image.width()
        && size.j <= image.height()
        && std::int64_t(offset.i) + std::int64_t(size.i) <= std::int64_t(image.offsetX()) + std::int64_t(image.width())
        && std::int64_t(offset.j) + std::int64_t(size.j)
            <= std::int64_t(image.offsetY()) + std::int64_t(image.height());
    if (inside)
        return;
    std::ostringstream message;
    message << "Region (" << offset.i << ", " << offset.j << ") " << size.i << " x " << size.j
            << " does not lie within the " << what << " at (" << image.offsetX() << ", " << image.offsetY() << ") "
            << image.width() << " x " << image.height();
    raise<ParameterException>(unit, __LINE__, message.str());
}

void readTexels(const OGL::Texture2D& texture, int x, int y, std::size_t width, std::size_t height,
    const PackTransfer& transfer, void* destination, std::size_t rowLength, GLuint packBuffer)
{
    // Declared before the scoped objects, so it is destroyed after them, once the caller's
    // frame-buffer bindings are back.
    OGL::FrameBuffer frameBuffer;
    frameBuffer.attach(texture);
    frameBuffer.checkComplete();
    const OGL::ScopedFramebufferRestore framebuffers;
    OGL::ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_READ_FRAMEBUFFER, frameBuffer.objectID());
    // Bound even when `packBuffer` is 0: with a pack buffer of the caller still bound, GL would
    // take `destination` for an offset into that buffer instead of a client address.
    const OGL::ScopedBind packBinding(GL_PIXEL_PACK_BUFFER, packBuffer);
    const OGL::ScopedPackParameters pack(static_cast<GLint>(rowLength));
    // Float texels come back as stored, whatever clamping the caller asked for.
    const OGL::ScopedClampReadColor clamp(GL_FIXED_ONLY);
    // With a pack buffer bound this may return before the texels have arrived, so the caller has
    // to wait or map before using them; into client memory they are complete on return.
    glReadPixels(
        x, y, static_cast<GLsizei>(width), static_cast<GLsizei>(height), transfer.nFormat, transfer.nType, destination);
}

} // namespace VLK
