#include "image_runtime/images/ImageGPU.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/TexturePool.h"

#include <cstdint>
#include <ostream>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/ImageGPU";

// These failures report fixed line numbers, the ones they have always had:
// logs and callers that match on them keep working whatever moves in the file.
constexpr int kLineAdoptNull = 76;
constexpr int kLineCopy = 93;
constexpr int kLineAssign = 100;
constexpr int kLineBindOtherUnit = 123;
constexpr int kLineBindDefaultNoTexture = 135;
constexpr int kLinePackedRegionStart = 178;
constexpr int kLinePackedRegionEnd = 179;
constexpr int kLineRowLengthRegionStart = 268;
constexpr int kLineRowLengthRegionEnd = 269;
constexpr int kLineFormatToGL = 415;
constexpr int kLineFormatFromGL = 485;

// GL internal format of each GPU pixel format, by enumerator value. The 8-bit
// luminance formats are the unsized GL ones.
constexpr unsigned kGLInternalFormats[] = {
    GL_RGBA8,
    GL_RGBA16,
    GL_RGBA16F_ARB,
    GL_RGBA32F_ARB,
    GL_RGB8,
    GL_RGB16,
    GL_RGB16F_ARB,
    GL_RGB32F_ARB,
    GL_LUMINANCE,
    GL_LUMINANCE16F_ARB,
    GL_LUMINANCE32F_ARB,
    GL_LUMINANCE_ALPHA,
    GL_LUMINANCE_ALPHA16F_ARB,
    GL_LUMINANCE_ALPHA32F_ARB,
};
constexpr int kFormatCount = sizeof(kGLInternalFormats) / sizeof(kGLInternalFormats[0]);

const char* const kCopyRefused = "Not implemented: no copying of ImageGPU allowed";
const char* const kRegionStartsBefore = "offsetX() <= rOffset.i && offsetY() <= rOffset.j";
const char* const kRegionEndsAfter
    = "rOffset.i + rSize.i <= offsetX() + width() && rOffset.j + rSize.j <= offsetY() + height()";

} // namespace

const int ImageGPU::unbound = -1;

unsigned ImageGPU::PixelFormatVLK2GL(tePixelFormat format)
{
    const int value = static_cast<int>(format);
    if (value < 0 || value >= kFormatCount)
        raise<ParameterException>(kUnit, kLineFormatToGL, "invalid pixel format");
    return kGLInternalFormats[value];
}

ImageGPU::tePixelFormat ImageGPU::PixelFormatGL2VLK(unsigned glFormat)
{
    for (int value = 0; value < kFormatCount; ++value)
        if (kGLInternalFormats[value] == glFormat)
            return static_cast<tePixelFormat>(value);
    raise<ParameterException>(kUnit, kLineFormatFromGL, "invalid pixel format");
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
        raise<InternalException>(kUnit, kLineAdoptNull, "Enforce pTexture != NULL");
    ePixelFormat_ = PixelFormatGL2VLK(OGL::Texture::InternalFormat2GL(pTexture->format()));
    pTexture_ = pTexture;
}

void ImageGPU::takeTextureFromPool(bool exactSize)
{
    const OGL::Texture::InternalFormat internalFormat
        = OGL::Texture::GL2InternalFormat(PixelFormatVLK2GL(ePixelFormat_));
    TexturePool* pool = ImageRuntime::Library::texturePool();
    if (pool == nullptr)
        raise<InternalException>(kUnit, __LINE__,
            "No texture pool for the current context: its device lacks non-power-of-two textures or the runtime "
            "was initialised without a context");
    pTexture_ = pool->getTexture2DFromPool(
        static_cast<std::uint32_t>(width()), static_cast<std::uint32_t>(height()), internalFormat, exactSize);
}

ImageGPU::ImageGPU(const ImageGPU&)
    : ImageBase()
{
    raise<InternalException>(kUnit, kLineCopy, kCopyRefused);
}

ImageGPU& ImageGPU::operator=(const ImageGPU&)
{
    raise<InternalException>(kUnit, kLineAssign, kCopyRefused);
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
    pTexture_ = other.pTexture_;
    ePixelFormat_ = other.ePixelFormat_;
    nTexUnit_ = other.nTexUnit_;
    other.oOffset_ = int2();
    other.oSize_ = size2();
    other.oPixelExtent_ = PixelExtentInWorldSpace(1.0f, 1.0f);
    other.eTargetPlatform_ = TARGET_PLATFORM_GPU;
    other.pTexture_ = nullptr;
    other.ePixelFormat_ = GPU_PIXEL_FORMAT_UNDEFINED;
    other.nTexUnit_ = unbound;
}

void ImageGPU::giveTextureBack() noexcept
{
    if (pTexture_ == nullptr)
        return;
    OGL::Texture2D* texture = pTexture_;
    pTexture_ = nullptr;
    try {
        if (nTexUnit_ != unbound)
            OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->bind2DDefault();
    } catch (...) {
        // The unit is a GL state of the current context only; the texture still goes back.
    }
    nTexUnit_ = unbound;
    TexturePool* pool = nullptr;
    try {
        pool = ImageRuntime::Library::texturePool();
    } catch (...) {
        // No initialisation context shares with the current one.
    }
    if (pool != nullptr) {
        try {
            pool->returnTexture2DToPool(texture);
            return;
        } catch (const MemoryException&) {
            // The free list could not grow: the texture was not taken.
        } catch (...) {
            // Anything else fails after the texture joined the free list (in
            // the eviction the return triggers); the pool owns it now.
            return;
        }
    }
    // Nobody takes the texture back: the wrapper deletes its name in a context
    // of its own share group, whichever context is current now.
    deleteTagged(texture);
}

OGL::Texture2D* ImageGPU::release()
{
    OGL::Texture2D* texture = pTexture_;
    pTexture_ = nullptr;
    return texture;
}

OGL::Texture2D& ImageGPU::requireTexture() const
{
    if (pTexture_ == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No Texture Object specified");
    return *pTexture_;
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
        raise<InternalException>(kUnit, kLineBindOtherUnit, "Image currently bound to a different unit");
    const OGL::Texture2D& texture = requireTexture();
    OGL::TextureUnit::Unit(unit)->bind(&texture);
    nTexUnit_ = static_cast<int>(unit);
}

void ImageGPU::bindDefault() const
{
    if (nTexUnit_ == unbound)
        return;
    if (pTexture_ == nullptr)
        raise<InternalException>(kUnit, kLineBindDefaultNoTexture, "No Texture Object specified");
    OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->bind2DDefault();
    nTexUnit_ = unbound;
}

void ImageGPU::enable(unsigned unit) const
{
    OGL::TextureUnit::Unit(unit)->enable2D();
}

void ImageGPU::disable(unsigned unit) const
{
    OGL::TextureUnit::Unit(unit)->disable2D();
}

void ImageGPU::setEnvironment(OGL::TextureUnit::Environment env) const
{
    // An unbound image names unit -1, which the wrapper refuses.
    OGL::TextureUnit::Unit(static_cast<unsigned>(nTexUnit_))->setEnv(env);
}

void ImageGPU::setFilter(unsigned minification, unsigned magnification) const
{
    requireTexture().setFilter(OGL::Texture::GL2Filter(minification), OGL::Texture::GL2Filter(magnification));
}

void ImageGPU::setWrap(unsigned s, unsigned t) const
{
    requireTexture().setWrap(OGL::Texture::GL2WrapMode(s), OGL::Texture::GL2WrapMode(t));
}

void ImageGPU::setBorderColor(float* rgba) const
{
    requireTexture().setBorderColor(rgba);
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

} // namespace

void ImageGPU::copyImageData(const unsigned char* pData, const int2& rOffset, const size2& rSize,
    const PixelExtentInWorldSpace& pixelExtent, unsigned format, unsigned type, std::size_t rowLength)
{
    OGL::Texture2D& texture = requireTexture();
    const RegionFault fault = checkRegion(*this, rOffset, rSize);
    if (fault == REGION_STARTS_BEFORE)
        raise<ParameterException>(kUnit, kLineRowLengthRegionStart, kRegionStartsBefore);
    if (fault == REGION_ENDS_AFTER)
        raise<ParameterException>(kUnit, kLineRowLengthRegionEnd, kRegionEndsAfter);
    setPixelExtent(pixelExtent);
    ScopedTextureBindRestore<OGL::Texture2D> bindGuard(&texture);
    OGL::PixelUnpackParameters parameters;
    parameters.setRowLength(static_cast<GLint>(rowLength));
    texture.subImage(0, rOffset.i - offsetX(), rOffset.j - offsetY(), rSize.i, rSize.j, OGL::Texture::GL2Format(format),
        OGL::Texture::GL2Type(type), pData, parameters);
}

void ImageGPU::copyImageData(const int2& rOffset, const size2& rSize, unsigned format, unsigned type, const void* pData,
    const PixelExtentInWorldSpace& pixelExtent)
{
    OGL::Texture2D& texture = requireTexture();
    const RegionFault fault = checkRegion(*this, rOffset, rSize);
    if (fault == REGION_STARTS_BEFORE)
        raise<ParameterException>(kUnit, kLinePackedRegionStart, kRegionStartsBefore);
    if (fault == REGION_ENDS_AFTER)
        raise<ParameterException>(kUnit, kLinePackedRegionEnd, kRegionEndsAfter);
    {
        ScopedTextureBindRestore<OGL::Texture2D> bindGuard(&texture);
        const OGL::PixelUnpackParameters parameters;
        texture.subImage(0, rOffset.i - offsetX(), rOffset.j - offsetY(), rSize.i, rSize.j,
            OGL::Texture::GL2Format(format), OGL::Texture::GL2Type(type), pData, parameters);
    }
    setPixelExtent(pixelExtent);
}

void ImageGPU::copyFrameBufferData(int xOffset, int yOffset, int x, int y, int width, int height)
{
    OGL::Texture2D& texture = requireTexture();
    ScopedTextureBindRestore<OGL::Texture2D> bindGuard(&texture);
    texture.copyTexSubImage(0, xOffset, yOffset, x, y, width, height);
}

void ImageGPU::initializeToTransparentBlack()
{
    if (size() == physicalSize())
        return;
    GLint viewport[4];
    GLfloat clearColor[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glViewport(0, 0, static_cast<GLsizei>(physicalWidth()), static_cast<GLsizei>(physicalHeight()));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
}

void ImageGPU::doWrite(std::ostream& os) const
{
    ImageBase::doWrite(os);
    os << "Pixel format : " << static_cast<int>(ePixelFormat_) << "\n";
}

} // namespace VLK
