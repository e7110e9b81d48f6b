#pragma once

#include "core/Memory.h"
#include "ogl/GL.h"
#include "ogl/Texture1D.h"
#include "ogl/Texture2D.h"
#include "ogl/Texture3D.h"
#include "ogl/TextureRECT.h"

#include <cstdint>

namespace VLK {

// The extents of a texture request; the extents a kind does not have are 1.
struct TextureExtents {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t depth;
};

// What sets the four pooled texture kinds apart, so that the pool writes each
// of its operations once over TextureFreeList<Kind>. Every kind gives:
// - Texture: its class; Owner: what destroys a free one;
// - kTarget: the GL target, which also selects the device's extent limit;
// - kDimensions: how many extents a request has, each rounded up to its size
//   class (the pool's nextSizeUp) unless the request is exact;
// - kReported: whether its bytes are told to the video-memory listener (only
//   2D textures are: at a miss, and in every eviction pass and 2D clearing);
// - kClientMemory: whether its texels live in client memory that GL must have
//   finished with before the texture is destroyed (client storage only);
// - kGet and kReturn: the public operations, named in messages;
// - make(format, extents): a new texture in the current context;
// - prepareForReuse(texture): what a texture taken from the free list is
//   given back before it is handed out again.
struct PooledTextureKind {
    static constexpr bool kReported = false;
    static constexpr bool kClientMemory = false;
    template <class Texture> static void prepareForReuse(Texture&) { }
};

struct Texture1DKind : PooledTextureKind {
    using Texture = OGL::Texture1D;
    using Owner = TaggedPtr<Texture>;
    static constexpr GLenum kTarget = GL_TEXTURE_1D;
    static constexpr unsigned kDimensions = 1;
    static constexpr const char* kGet = "getTexture1DFromPool";
    static constexpr const char* kReturn = "returnTexture1DToPool";
    static TaggedPtr<Texture> make(OGL::Texture::InternalFormat format, const TextureExtents& extents)
    {
        return makeTagged<Texture>(format, extents.width, false);
    }
};

struct Texture2DKind : PooledTextureKind {
    using Texture = OGL::Texture2D;
    using Owner = TaggedPtr<Texture>;
    static constexpr GLenum kTarget = GL_TEXTURE_2D;
    static constexpr unsigned kDimensions = 2;
    static constexpr bool kReported = true;
    static constexpr const char* kGet = "getTexture2DFromPool";
    static constexpr const char* kReturn = "returnTexture2DToPool";
    static TaggedPtr<Texture> make(OGL::Texture::InternalFormat format, const TextureExtents& extents)
    {
        return makeTagged<Texture>(format, extents.width, extents.height, false, nullptr);
    }
    // Both wrap modes CLAMP_TO_EDGE, so that a previous user's setting does
    // not leak into the next one; setWrap gives the caller's binding back.
    static void prepareForReuse(Texture& texture)
    {
        texture.setWrap(OGL::Texture::WRAP_MODE_CLAMP_TO_EDGE, OGL::Texture::WRAP_MODE_CLAMP_TO_EDGE);
    }
};

struct Texture3DKind : PooledTextureKind {
    using Texture = OGL::Texture3D;
    using Owner = TaggedPtr<Texture>;
    static constexpr GLenum kTarget = GL_TEXTURE_3D;
    static constexpr unsigned kDimensions = 3;
    static constexpr const char* kGet = "getTexture3DFromPool";
    static constexpr const char* kReturn = "returnTexture3DToPool";
    static TaggedPtr<Texture> make(OGL::Texture::InternalFormat format, const TextureExtents& extents)
    {
        return makeTagged<Texture>(format, extents.width, extents.height, extents.depth, false);
    }
};

struct TextureRECTKind : PooledTextureKind {
    using Texture = OGL::TextureRECT;
    using Owner = TaggedPtr<Texture>;
    static constexpr GLenum kTarget = GL_TEXTURE_RECTANGLE;
    static constexpr unsigned kDimensions = 2;
    static constexpr const char* kGet = "getTextureRECTFromPool";
    static constexpr const char* kReturn = "returnTextureRECTToPool";
    static TaggedPtr<Texture> make(OGL::Texture::InternalFormat format, const TextureExtents& extents)
    {
        return makeTagged<Texture>(format, extents.width, extents.height, nullptr);
    }
};

} // namespace VLK
