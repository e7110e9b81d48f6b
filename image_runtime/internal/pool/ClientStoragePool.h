#pragma once

#include "core/Memory.h"
#include "image_runtime/internal/pool/TextureFreeList.h"
#include "image_runtime/internal/pool/TextureKinds.h"
#include "ogl/FunctionTable.h"
#include "ogl/TextureRECT.h"

#include <cstdint>
#include <memory>

namespace VLK {

// Destroys a client-storage texture, then the client memory its texels live
// in. It does not wait for GL: evictions, purges and huge returns finish the
// texture first.
struct ClientStorageDeleter {
    void operator()(OGL::TextureRECT* texture) const noexcept;
};

// Free client-storage rectangle textures as a kind of the pool's free lists:
// counted in its pooled bytes, evicted and purged with the others.
struct ClientStorageKind : PooledTextureKind {
    using Texture = OGL::TextureRECT;
    using Owner = std::unique_ptr<Texture, ClientStorageDeleter>;
    static constexpr GLenum kTarget = GL_TEXTURE_RECTANGLE;
    static constexpr unsigned kDimensions = 2;
    static constexpr bool kClientMemory = true;
    static constexpr const char* kGet = "getClientStorageTextureRECTFromPool";
    static constexpr const char* kReturn = "returnClientStorageTextureRECTToPool";
};

// The client-storage textures of a texture pool: rectangle textures whose
// texels live in client memory (memory type 1) that the pool allocates and
// frees with the texture. Holds the free ones, oldest return first, and owns
// them; a texture handed out is the caller's until returned.
//
// Size class: a new texture is a multiple of 64 pixels each way, and a free
// one serves a request it exceeds by at most 64 pixels each way, in the same
// internal format, once GL has finished with it (the APPLE object test).
// Textures are made in the caller's current context. No lock.
class ClientStoragePool {
public:
    using FreeList = TextureFreeList<ClientStorageKind>;
    static constexpr std::uint32_t kSizeStep = 64;

    ClientStoragePool() = default;
    ClientStoragePool(const ClientStoragePool&) = delete;
    ClientStoragePool& operator=(const ClientStoragePool&) = delete;

    // The internal format of a texture over pixels of `format` and `type`,
    // `bytesPerPixel` each: the first candidate whose channels, texel size and
    // float-ness match, else LUMINANCE_ALPHA16F.
    static OGL::Texture::InternalFormat internalFormat(
        OGL::Texture::Format format, OGL::Texture::Type type, unsigned bytesPerPixel);
    // The extents of a new texture for a request: each rounded up to a step.
    // Extents within one step of 2^32 wrap; the pool refuses them first.
    static TextureExtents newExtents(std::uint32_t width, std::uint32_t height);
    // A new texture of `extents` over new client memory, or null (the memory
    // freed again) when GL could not allocate the texture's storage.
    static ClientStorageKind::Owner make(
        OGL::Texture::InternalFormat format, const TextureExtents& extents, unsigned bytesPerPixel);

    // Unlinks and hands over the oldest free texture that serves the request,
    // or returns null. The caller uncounts its bytes.
    OGL::TextureRECT* takeFree(
        const OGL::FunctionTable& gl, std::uint32_t width, std::uint32_t height, OGL::Texture::InternalFormat format);

    FreeList& freeList() { return oFree_; }
    const FreeList& freeList() const { return oFree_; }

private:
    FreeList oFree_;
};

} // namespace VLK
