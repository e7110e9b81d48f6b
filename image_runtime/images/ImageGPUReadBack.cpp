// The read-back operations of ImageGPU: GPU pixels into main memory.
#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/internal/readback/ReadBackQueue.h"
#include "image_runtime/internal/readback/ReadBackTransfer.h"
#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"

#include <cstdint>
#include <sstream>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/ImageGPUReadBack";

// Ends the samples-passed query begun around a transfer, also when the transfer throws.
class ActiveQuery {
public:
    explicit ActiveQuery(GLuint query)
    {
        OGL::ExtensionManager::Instance()->table().glBeginQuery(GL_SAMPLES_PASSED, query);
    }
    ~ActiveQuery() { OGL::ExtensionManager::Instance()->table().glEndQuery(GL_SAMPLES_PASSED); }
    ActiveQuery(const ActiveQuery&) = delete;
    ActiveQuery& operator=(const ActiveQuery&) = delete;
};

// The texel of the image's texture that holds pixel-space `at`, in 64 bits:
// an offset and a position far apart differ by more than an int holds.
std::int64_t texelOf(int at, int imageOffset)
{
    return std::int64_t(at) - std::int64_t(imageOffset);
}

// A non-empty region must lie within the texture: an adopted texture may be
// smaller than the image, and GL would leave the pixels beyond it unwritten.
void requireRegionInTexture(
    const char* operation, const OGL::Texture2D& texture, std::int64_t x, std::int64_t y, const size2& size)
{
    const std::uint64_t width = texture.width(0);
    const std::uint64_t height = texture.height(0);
    // Compared without forming x + width, which may not fit.
    const auto fits = [](std::int64_t start, std::uint64_t extent, std::uint64_t limit) {
        return start >= 0 && std::uint64_t(start) <= limit && extent <= limit - std::uint64_t(start);
    };
    if (fits(x, size.i, width) && fits(y, size.j, height))
        return;
    std::ostringstream message;
    message << operation << ": " << size.i << " x " << size.j << " pixels at texel (" << x << ", " << y
            << ") do not fit the " << width << " x " << height << " texture";
    raise<ParameterException>(kUnit, __LINE__, message.str());
}

} // namespace

bool ImageGPU::canReadBack(tePixelFormat gpuFormat, ImageCPU::tePixelFormat cpuFormat)
{
    try {
        packTransferOf(kUnit, gpuFormat, cpuFormat);
        return true;
    } catch (const ParameterException&) {
        return false;
    }
}

void ImageGPU::readBack(ImageCPU& target) const
{
    readBack(target, offset(), size());
}

void ImageGPU::readBack(ImageCPU& target, const int2& rOffset, const size2& rSize) const
{
    const PackTransfer transfer = packTransferOf(kUnit, ePixelFormat_, target.pixelFormat());
    requireRegionInside(kUnit, "GPU image", *this, rOffset, rSize);
    requireRegionInside(kUnit, "CPU image", target, rOffset, rSize);
    requireRegionInBuffer(kUnit, target, rOffset, rSize);
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::readBack");
    if (rSize.i == 0 || rSize.j == 0)
        return;
    const std::int64_t texelX = texelOf(rOffset.i, offsetX());
    const std::int64_t texelY = texelOf(rOffset.j, offsetY());
    requireRegionInTexture("ImageGPU::readBack", texture, texelX, texelY, rSize);
    const std::size_t pitch = target.physicalWidth() * transfer.nPixelBytes;
    // Inside the CPU image the region starts at a row and column of at least 0.
    unsigned char* destination = target.pixels() + std::size_t(texelOf(rOffset.j, target.offsetY())) * pitch
        + std::size_t(texelOf(rOffset.i, target.offsetX())) * transfer.nPixelBytes;
    // Rows exactly as wide as the region go packed; otherwise the CPU image's stride.
    const std::size_t rowLength = target.physicalWidth() == rSize.i ? 0 : target.physicalWidth();
    readTexels(texture, int(texelX), int(texelY), rSize.i, rSize.j, transfer, destination, rowLength, 0);
}

ReadBackHandle ImageGPU::asyncReadBack(ImageCPU::tePixelFormat format) const
{
    return asyncReadBack(format, offset(), size());
}

ReadBackHandle ImageGPU::asyncReadBack(ImageCPU::tePixelFormat format, const int2& rOffset, const size2& rSize) const
{
    const PackTransfer transfer = packTransferOf(kUnit, ePixelFormat_, format);
    requireRegionInside(kUnit, "GPU image", *this, rOffset, rSize);
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::asyncReadBack");
    const std::int64_t texelX = texelOf(rOffset.i, offsetX());
    const std::int64_t texelY = texelOf(rOffset.j, offsetY());
    if (rSize.i != 0 && rSize.j != 0)
        requireRegionInTexture("ImageGPU::asyncReadBack", texture, texelX, texelY, rSize);
    TexturePool* pool = ImageRuntime::Library::texturePool();
    if (pool == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No texture pool for the current context to take pack buffers from");
    // The fence is a samples-passed query, and only one can be active at a time.
    GLint activeQuery = 0;
    glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &activeQuery);
    if (activeQuery != 0)
        raise<InternalException>(kUnit, __LINE__, "A samples-passed query is active: the read-back cannot be fenced");

    ReadBackHandle handle;
    handle.ePixelFormat_ = format;
    handle.oOffset_ = rOffset;
    handle.oSize_ = rSize;
    handle.nRowBytes_ = rSize.i * transfer.nPixelBytes;
    handle.spQueue_ = pool->readBackQueue();
    handle.upBuffer_ = handle.spQueue_->take(handle.nRowBytes_ * rSize.j);
    // From here on the handle gives back what it holds if anything fails.
    handle.pvContext_ = OGL::Context::currentContext();
    handle.nContextId_ = OGL::ShareGroupRegistry::currentContextId();
    OGL::ExtensionManager::Instance()->table().glGenQueries(1, &handle.nQuery_);
    {
        ActiveQuery fence(handle.nQuery_);
        if (rSize.i != 0 && rSize.j != 0)
            readTexels(texture, int(texelX), int(texelY), rSize.i, rSize.j, transfer, nullptr, 0,
                handle.upBuffer_->objectID());
    }
    // No flush here: on a driver that runs the transfer on the CPU (llvmpipe)
    // a flush would run the query's scene at once, which costs more than a
    // small transfer. wait() flushes; ready() polls, which GL guarantees to
    // turn true eventually.
    return handle;
}

} // namespace VLK
