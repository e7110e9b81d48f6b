/*
 * Makes, matches and destroys rectangle textures whose texels live in memory allocated here. A
 * request is first turned into an internal format, which takeFree compares with the free textures;
 * newExtents and make supply a new texture of rounded size. Texture and memory form one unit of
 * ownership, and the memory has to outlive the texture on every path.
 */
#include "image_runtime/internal/pool/ClientStoragePool.h"

#include "image_runtime/internal/pool/StorageCheck.h"

#include <cstddef>

namespace VLK {

namespace {

// Candidates for the internal format, tried in this order.
constexpr OGL::Texture::InternalFormat kCandidateFormats[] = {
    OGL::Texture::INTERNAL_FORMAT_ALPHA,
    OGL::Texture::INTERNAL_FORMAT_ALPHA8,
    OGL::Texture::INTERNAL_FORMAT_ALPHA16,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE8,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE16,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE8_ALPHA8,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE16_ALPHA16,
    OGL::Texture::INTERNAL_FORMAT_INTENSITY,
    OGL::Texture::INTERNAL_FORMAT_INTENSITY8,
    OGL::Texture::INTERNAL_FORMAT_INTENSITY16,
    OGL::Texture::INTERNAL_FORMAT_RGB,
    OGL::Texture::INTERNAL_FORMAT_RGB8,
    OGL::Texture::INTERNAL_FORMAT_RGB16,
    OGL::Texture::INTERNAL_FORMAT_RGBA8,
    OGL::Texture::INTERNAL_FORMAT_RGBA16,
    OGL::Texture::INTERNAL_FORMAT_RGBA32F,
    OGL::Texture::INTERNAL_FORMAT_RGB32F,
    OGL::Texture::INTERNAL_FORMAT_ALPHA32F,
    OGL::Texture::INTERNAL_FORMAT_INTENSITY32F,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE32F,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA32F,
    OGL::Texture::INTERNAL_FORMAT_RGBA16F,
    OGL::Texture::INTERNAL_FORMAT_RGB16F,
    OGL::Texture::INTERNAL_FORMAT_ALPHA16F,
    OGL::Texture::INTERNAL_FORMAT_INTENSITY16F,
    OGL::Texture::INTERNAL_FORMAT_LUMINANCE16F,
};
constexpr OGL::Texture::InternalFormat kFallbackFormat = OGL::Texture::INTERNAL_FORMAT_LUMINANCE_ALPHA16F;

bool isFloatType(OGL::Texture::Type type)
{
    return type == OGL::Texture::TYPE_FLOAT || type == OGL::Texture::TYPE_HALF_FLOAT;
}

std::uint32_t roundUpToStep(std::uint32_t extent)
{
    // The 64-bit step makes the whole sum 64-bit, so adding 63 cannot wrap before the division. 1
    // and 64 give 64, 65 gives 128, and 0 stays 0.
    const std::uint64_t step = ClientStoragePool::kSizeStep;
    return static_cast<std::uint32_t>((extent + step - 1) / step * step);
}

} // namespace

void ClientStorageDeleter::operator()(OGL::TextureRECT* texture) const noexcept
{
    if (texture == nullptr)
        return;
    // Read first, because the address is reached through the texture, which the next line
    // destroys.
    void* memory = texture->clientMemory();
    deleteTagged(texture);
    VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, memory);
}

OGL::Texture::InternalFormat ClientStoragePool::internalFormat(
    OGL::Texture::Format format, OGL::Texture::Type type, unsigned bytesPerPixel)
{
    const unsigned channels = OGL::Texture::Channels(format);
    // Only the channel count of the pixel format matters, not its component order. Several
    // candidates can match, so reordering the list changes the result.
    for (OGL::Texture::InternalFormat candidate : kCandidateFormats) {
        if (OGL::Texture::Channels(candidate) == channels
            && OGL::Texture::SizeInBytes(candidate, 1, 1, 1) == bytesPerPixel
            && OGL::Texture::IsFloat(candidate) == isFloatType(type))
            return candidate;
    }
    return kFallbackFormat;
}

TextureExtents ClientStoragePool::newExtents(std::uint32_t width, std::uint32_t height)
{
    return { roundUpToStep(width), roundUpToStep(height), 1 };
}

ClientStorageKind::Owner ClientStoragePool::make(
    OGL::Texture::InternalFormat format, const TextureExtents& extents, unsigned bytesPerPixel)
{
    // Frees the block on an exception or a failed check. Declared before the texture, it is
    // destroyed after it, so the texture never outlives its memory.
    struct PixelMemory {
        void* pvBlock_;
        ~PixelMemory() { VLK_private::deleteAlignedMemory(MEMORY_TYPE_PIXEL, pvBlock_); }
    } memory { VLK_private::newAlignedMemory(
        MEMORY_TYPE_PIXEL, std::size_t { extents.width } * extents.height * bytesPerPixel, 64) };
    TaggedPtr<OGL::TextureRECT> texture
        = makeTagged<OGL::TextureRECT>(format, extents.width, extents.height, memory.pvBlock_);
    if (StorageCheck::rectangleFailed(*texture))
        return nullptr;
    // From here the returned owner's deleter frees the block, so the guard must let go of it.
    memory.pvBlock_ = nullptr;
    return ClientStorageKind::Owner(texture.release());
}

OGL::TextureRECT* ClientStoragePool::takeFree(
    const OGL::FunctionTable& gl, std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format)
{
    // A request for 100 accepts 100 to 164, which includes the 128 that newExtents gives it. The
    // upper bounds are summed in 64 bits so that they cannot wrap. The GL test comes last and runs
    // only for textures that already fit.
    return oFree_.take([&](const OGL::TextureRECT& candidate) {
        return candidate.width(0) >= width && candidate.width(0) <= std::uint64_t { width } + kSizeStep
            && candidate.height(0) >= height && candidate.height(0) <= std::uint64_t { height } + kSizeStep
            && candidate.format() == format && gl.glTestObjectAPPLE(GL_TEXTURE, candidate.objectID());
    });
}

} // namespace VLK
