#pragma once

#include "ogl/OGLExport.h"
#include "ogl/Texture2.h"

namespace VLK {
namespace OGL {

// A rectangle texture (GL_TEXTURE_RECTANGLE) over client memory. Mesa offers
// no client storage, so the texture keeps its own copy of the texels and the
// caller's `memory` is only remembered: fill the texture from clientMemory()
// with subImage, as client storage would read it. The memory stays the
// caller's; the texture never frees it.
class VLK_OGL_API TextureRECT : public Texture2 {
public:
    TextureRECT(InternalFormat format, unsigned width, unsigned height, void* memory);

    void* clientMemory() const { return pvClientMemory_; }

private:
    void* pvClientMemory_;
};

} // namespace OGL
} // namespace VLK
