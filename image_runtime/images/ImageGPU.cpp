#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"
#include "image_runtime/internal/FailureTexts.h"
#include "image_runtime/internal/upload/PixelTransfer.h"
#include "ogl/ScopedState.h"

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace VLK {

namespace {

using namespace FailureTexts::ImageGPUUnit;

// Name and GL internal format of each GPU pixel format, by enumerator value.
// The 8-bit luminance formats are the unsized GL ones.
struct FormatFacts {
    const char* name;
    unsigned glInternalFormat;
};

constexpr FormatFacts kFormatFacts[] = {
    { "GPU_PIXEL_FORMAT_RGBA8", GL_RGBA8 },
    { "GPU_PIXEL_FORMAT_RGBA16", GL_RGBA16 },
    { "GPU_PIXEL_FORMAT_RGBA16F", GL_RGBA16F_ARB },
    { "GPU_PIXEL_FORMAT_RGBA32F", GL_RGBA32F_ARB },
    { "GPU_PIXEL_FORMAT_RGB8", GL_RGB8 },
    { "GPU_PIXEL_FORMAT_RGB16", GL_RGB16 },
    { "GPU_PIXEL_FORMAT_RGB16F", GL_RGB16F_ARB },
    { "GPU_PIXEL_FORMAT_RGB32F", GL_RGB32F_ARB },
    { "GPU_PIXEL_FORMAT_LUMINANCE8", GL_LUMINANCE },
    { "GPU_PIXEL_FORMAT_LUMINANCE16F", GL_LUMINANCE16F_ARB },
    { "GPU_PIXEL_FORMAT_LUMINANCE32F", GL_LUMINANCE32F_ARB },
    { "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA8", GL_LUMINANCE_ALPHA },
    { "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA16F", GL_LUMINANCE_ALPHA16F_ARB },
    { "GPU_PIXEL_FORMAT_LUMINANCE_ALPHA32F", GL_LUMINANCE_ALPHA32F_ARB },
};
constexpr int kFormatCount = sizeof(kFormatFacts) / sizeof(kFormatFacts[0]);

} // namespace

const int ImageGPU::unbound = -1;

unsigned ImageGPU::PixelFormatVLK2GL(tePixelFormat format)
{
    const int value = static_cast<int>(format);
    if (value < 0 || value >= kFormatCount)
        raise<ParameterException>(kUnit, kFormatToGL.line, kFormatToGL.text);
    return kFormatFacts[value].glInternalFormat;
}

ImageGPU::tePixelFormat ImageGPU::PixelFormatGL2VLK(unsigned glFormat)
{
    for (int value = 0; value < kFormatCount; ++value)
        if (kFormatFacts[value].glInternalFormat == glFormat)
            return static_cast<tePixelFormat>(value);
    raise<ParameterException>(kUnit, kFormatFromGL.line, kFormatFromGL.text);
}

std::ostream& operator<<(std::ostream& os, ImageGPU::tePixelFormat format)
{
    const int value = static_cast<int>(format);
    if (value >= 0 && value < kFormatCount)
        return os << kFormatFacts[value].name;
    return os << (format == ImageGPU::GPU_PIXEL_FORMAT_UNDEFINED ? "GPU_PIXEL_FORMAT_UNDEFINED" : "UNKNOWN");
}

ImageGPU::ImageGPU()
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
}

ImageGPU::ImageGPU(const int2& offset, const size2& size, tePixelFormat format,
    const PixelExtentInWorldSpace& pixelExtent, bool exactSize)
    : ImageBase(offset, size, pixelExtent)
    , ePixelFormat_(format)
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
    takeTextureFromPool(exactSize);
}

ImageGPU::ImageGPU(
    const IntegerRect& rect, tePixelFormat format, const PixelExtentInWorldSpace& pixelExtent, bool exactSize)
    : ImageBase(rect, pixelExtent)
    , ePixelFormat_(format)
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
    takeTextureFromPool(exactSize);
}

ImageGPU::ImageGPU(
    const int2& offset, const size2& size, OGL::Texture2D* pTexture, const PixelExtentInWorldSpace& pixelExtent)
    : ImageBase(offset, size, pixelExtent)
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
    if (pTexture == nullptr)
        raise<InternalException>(kUnit, kAdoptNull.line, kAdoptNull.text);
    ePixelFormat_ = PixelFormatGL2VLK(OGL::Texture::InternalFormat2GL(pTexture->format()));
    upTexture_.reset(pTexture);
}

void ImageGPU::takeTextureFromPool(bool exactSize)
{
    const OGL::Texture::InternalFormat internalFormat
        = OGL::Texture::GL2InternalFormat(PixelFormatVLK2GL(ePixelFormat_));
    // The pool takes 32-bit extents; a wider side would be cut, not refused.
    if (width() > UINT32_MAX || height() > UINT32_MAX) {
        std::ostringstream message;
        message << "ImageGPU: " << width() << " x " << height()
                << " pixels do not fit a texture, whose sides are at most " << UINT32_MAX << " texels";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    TexturePool* pool = ImageRuntime::Library::texturePool();
    if (pool == nullptr)
        raise<InternalException>(kUnit, __LINE__,
            "No texture pool for the current context: its device lacks non-power-of-two textures or the runtime "
            "was initialised without a context");
    upTexture_.reset(pool->getTexture2DFromPool(
        static_cast<std::uint32_t>(width()), static_cast<std::uint32_t>(height()), internalFormat, exactSize));
}

ImageGPU::ImageGPU(const ImageGPU&)
    : ImageBase()
{
    raise<InternalException>(kUnit, kCopy.line, kCopy.text);
}

ImageGPU& ImageGPU::operator=(const ImageGPU&)
{
    raise<InternalException>(kUnit, kAssign.line, kAssign.text);
}

ImageGPU::~ImageGPU()
{
    giveTextureBack();
}

ImageGPU::ImageGPU(ImageGPU&& other) noexcept
    : ImageBase(other)
{
    takeFrom(other);
}

ImageGPU& ImageGPU::operator=(ImageGPU&& other) noexcept
{
    if (this != &other) {
        giveTextureBack();
        ImageBase::operator=(other);
        takeFrom(other);
    }
    return *this;
}

void ImageGPU::takeFrom(ImageGPU& other) noexcept
{
    eTargetPlatform_ = TARGET_PLATFORM_GPU;
    // The move leaves the other image without a texture.
    upTexture_ = std::move(other.upTexture_);
    ePixelFormat_ = other.ePixelFormat_;
    nTexUnit_ = other.nTexUnit_;
    other.oOffset_ = int2();
    other.oSize_ = size2();
    other.oPixelExtent_ = PixelExtentInWorldSpace(1.0f, 1.0f);
    other.eTargetPlatform_ = TARGET_PLATFORM_GPU;
    other.ePixelFormat_ = GPU_PIXEL_FORMAT_UNDEFINED;
    other.nTexUnit_ = unbound;
}

void ImageGPU::giveTextureBack() noexcept
{
    if (upTexture_ == nullptr)
        return;
    TaggedPtr<OGL::Texture2D> texture = std::move(upTexture_);
    // In a context that does not share the texture, its unit is another
    // context's unit and the current context's pool is not its pool.
    const bool usableHere = texture->isUsableInCurrentContext();
    try {
        if (nTexUnit_ != unbound && usableHere)
            OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->bind2DDefault();
    } catch (...) {
        // The unit is a GL state of the current context only; the texture still goes back.
    }
    nTexUnit_ = unbound;
    TexturePool* pool = nullptr;
    try {
        pool = usableHere ? ImageRuntime::Library::texturePool()
                          : ImageRuntime::Library::texturePoolOf(texture->shareGroup().get());
    } catch (...) {
        // No initialisation context shares with the current one.
    }
    if (pool != nullptr) {
        try {
            pool->returnTexture2DToPool(texture.get());
            texture.release();
            return;
        } catch (const MemoryException&) {
            // The free list could not grow: the texture was not taken.
        } catch (...) {
            // Anything else fails after the texture joined the free list (in
            // the eviction the return triggers); the pool owns it now.
            texture.release();
            return;
        }
    }
    // Nobody takes the texture back: the wrapper deletes its name in a context
    // of its own share group, whichever context is current now.
    texture.reset();
}

OGL::Texture2D* ImageGPU::release()
{
    // The caller owns the texture now; the recorded unit stays.
    return upTexture_.release();
}

OGL::Texture2D& ImageGPU::requireTexture() const
{
    if (upTexture_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, kNoTexture);
    return *upTexture_;
}

OGL::Texture2D& ImageGPU::requireUsableTexture(const char* unit, const char* operation) const
{
    OGL::Texture2D& texture = requireTexture();
    texture.requireUsableInCurrentContext(unit, __LINE__, operation);
    return texture;
}

void ImageGPU::requireUsableHere(const char* unit, const char* operation) const
{
    if (upTexture_ != nullptr)
        upTexture_->requireUsableInCurrentContext(unit, __LINE__, operation);
}

std::size_t ImageGPU::physicalWidth() const
{
    return requireTexture().width(0);
}

std::size_t ImageGPU::physicalHeight() const
{
    return requireTexture().height(0);
}

size2 ImageGPU::physicalSize() const
{
    const OGL::Texture2D& texture = requireTexture();
    return size2(texture.width(0), texture.height(0));
}

void ImageGPU::bind(unsigned unit) const
{
    if (nTexUnit_ != unbound && nTexUnit_ != static_cast<int>(unit))
        raise<InternalException>(kUnit, kBindOtherUnit.line, kBindOtherUnit.text);
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::bind");
    OGL::TextureUnit::Unit(unit)->bind(&texture);
    nTexUnit_ = static_cast<int>(unit);
}

void ImageGPU::bindDefault() const
{
    if (nTexUnit_ == unbound)
        return;
    if (upTexture_ == nullptr)
        raise<InternalException>(kUnit, kBindDefaultNoTexture.line, kBindDefaultNoTexture.text);
    requireUsableHere(kUnit, "ImageGPU::bindDefault");
    OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->bind2DDefault();
    nTexUnit_ = unbound;
}

void ImageGPU::enable(unsigned unit) const
{
    requireUsableHere(kUnit, "ImageGPU::enable");
    OGL::TextureUnit::Unit(unit)->enable2D();
}

void ImageGPU::disable(unsigned unit) const
{
    requireUsableHere(kUnit, "ImageGPU::disable");
    OGL::TextureUnit::Unit(unit)->disable2D();
}

void ImageGPU::setEnvironment(OGL::TextureUnit::Environment env) const
{
    requireUsableHere(kUnit, "ImageGPU::setEnvironment");
    // An unbound image names unit -1, which the wrapper refuses.
    OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->setEnv(env);
}

void ImageGPU::setFilter(unsigned minification, unsigned magnification) const
{
    requireUsableTexture(kUnit, "ImageGPU::setFilter")
        .setFilter(OGL::Texture::GL2Filter(minification), OGL::Texture::GL2Filter(magnification));
}

void ImageGPU::setWrap(unsigned s, unsigned t) const
{
    requireUsableTexture(kUnit, "ImageGPU::setWrap")
        .setWrap(OGL::Texture::GL2WrapMode(s), OGL::Texture::GL2WrapMode(t));
}

void ImageGPU::setBorderColor(float* rgba) const
{
    requireUsableTexture(kUnit, "ImageGPU::setBorderColor").setBorderColor(rgba);
}

namespace {

enum RegionFault { REGION_INSIDE, REGION_STARTS_BEFORE, REGION_ENDS_AFTER };

// The region must lie within the image's own rectangle (not the texture's).
// Compared in signed 64-bit arithmetic, which is exact for every int offset
// and every extent below 2^31, negative offsets included.
RegionFault checkRegion(const ImageBase& image, const int2& rOffset, const size2& rSize)
{
    if (image.offsetX() > rOffset.i || image.offsetY() > rOffset.j)
        return REGION_STARTS_BEFORE;
    constexpr std::size_t kLargestExtent = 0x7fffffff;
    if (rSize.i > kLargestExtent || rSize.j > kLargestExtent)
        return REGION_ENDS_AFTER;
    const std::int64_t endX = std::int64_t(rOffset.i) + std::int64_t(rSize.i);
    const std::int64_t endY = std::int64_t(rOffset.j) + std::int64_t(rSize.j);
    const std::int64_t imageEndX = std::int64_t(image.offsetX()) + std::int64_t(image.width());
    const std::int64_t imageEndY = std::int64_t(image.offsetY()) + std::int64_t(image.height());
    return endX > imageEndX || endY > imageEndY ? REGION_ENDS_AFTER : REGION_INSIDE;
}

// What GL would refuse, checked before the upload's first GL call: the pixel
// data, the format and type pair, and the region against the texture itself
// (an adopted texture may be smaller than the image).
void checkUpload(const OGL::Texture2D& texture, const void* pData, int texelX, int texelY, const size2& rSize,
    OGL::Texture::Format format, OGL::Texture::Type type)
{
    const char* const operation = "ImageGPU::copyImageData: ";
    if (pData == nullptr && rSize.i != 0 && rSize.j != 0) {
        std::ostringstream message;
        message << operation << "null pixel data for " << rSize.i << " x " << rSize.j << " pixels";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    const std::string pair = PixelTransfer::pairFault(format, type);
    if (!pair.empty())
        raise<ParameterException>(kUnit, __LINE__, operation + pair);
    const std::string region = PixelTransfer::regionFault(texture, 0, texelX, texelY, rSize.i, rSize.j);
    if (!region.empty())
        raise<ParameterException>(kUnit, __LINE__, operation + region);
}

// After the upload: whatever GL refused that the checks above cannot know
// (such as a depth format into a colour texture).
void checkUploaded(const OGL::Texture2D& texture, int texelX, int texelY, const size2& rSize, int line)
{
    const std::string error = PixelTransfer::pendingGLError();
    if (error.empty())
        return;
    std::ostringstream message;
    message << "ImageGPU::copyImageData: uploading " << rSize.i << " x " << rSize.j << " pixels to texel (" << texelX
            << ", " << texelY << ") of the " << texture.width(0) << " x " << texture.height(0)
            << " texture failed with " << error;
    raise<InternalException>(kUnit, line, message.str());
}

// Both forms of copyImageData: they differ only in the row length and in the
// lines their region refusals carry. The pixel extent changes only once GL has
// taken the pixels, so every refusal leaves it as it was.
void uploadClientPixels(ImageGPU& image, OGL::Texture2D& texture, const void* pData, const int2& rOffset,
    const size2& rSize, const PixelExtentInWorldSpace& pixelExtent, unsigned format, unsigned type,
    std::size_t rowLength, const FailureTexts::AtLine& regionStart, const FailureTexts::AtLine& regionEnd)
{
    const RegionFault fault = checkRegion(image, rOffset, rSize);
    if (fault == REGION_STARTS_BEFORE)
        raise<ParameterException>(kUnit, regionStart.line, regionStart.text);
    if (fault == REGION_ENDS_AFTER)
        raise<ParameterException>(kUnit, regionEnd.line, regionEnd.text);
    const OGL::Texture::Format transferFormat = OGL::Texture::GL2Format(format);
    const OGL::Texture::Type transferType = OGL::Texture::GL2Type(type);
    const int texelX = rOffset.i - image.offsetX();
    const int texelY = rOffset.j - image.offsetY();
    checkUpload(texture, pData, texelX, texelY, rSize, transferFormat, transferType);
    // subImage binds the texture itself and gives the previous binding back.
    OGL::PixelUnpackParameters parameters;
    parameters.setRowLength(static_cast<GLint>(rowLength));
    texture.subImage(0, texelX, texelY, rSize.i, rSize.j, transferFormat, transferType, pData, parameters);
    checkUploaded(texture, texelX, texelY, rSize, __LINE__);
    image.setPixelExtent(pixelExtent);
}

} // namespace

void ImageGPU::copyImageData(const unsigned char* pData, const int2& rOffset, const size2& rSize,
    const PixelExtentInWorldSpace& pixelExtent, unsigned format, unsigned type, std::size_t rowLength)
{
    OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::copyImageData");
    uploadClientPixels(*this, texture, pData, rOffset, rSize, pixelExtent, format, type, rowLength,
        kRowLengthRegionStart, kRowLengthRegionEnd);
}

void ImageGPU::copyImageData(const int2& rOffset, const size2& rSize, unsigned format, unsigned type, const void* pData,
    const PixelExtentInWorldSpace& pixelExtent)
{
    OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::copyImageData");
    uploadClientPixels(
        *this, texture, pData, rOffset, rSize, pixelExtent, format, type, 0, kPackedRegionStart, kPackedRegionEnd);
}

void ImageGPU::copyFrameBufferData(int xOffset, int yOffset, int x, int y, int width, int height)
{
    OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::copyFrameBufferData");
    ScopedTextureBindRestore<OGL::Texture2D> bindGuard(&texture);
    texture.copyTexSubImage(0, xOffset, yOffset, x, y, width, height);
}

void ImageGPU::initializeToTransparentBlack()
{
    requireUsableTexture(kUnit, "ImageGPU::initializeToTransparentBlack");
    if (size() == physicalSize())
        return;
    const OGL::ScopedViewport viewport;
    const OGL::ScopedClearColor clearColour;
    glViewport(0, 0, static_cast<GLsizei>(physicalWidth()), static_cast<GLsizei>(physicalHeight()));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void ImageGPU::doWrite(std::ostream& os) const
{
    ImageBase::doWrite(os);
    os << "Pixel format : " << static_cast<int>(ePixelFormat_) << "\n";
}

} // namespace VLK
