#pragma once

#include "ogl/OGLExport.h"
#include "ogl/Object.h"

#include <cstddef>

namespace VLK {
namespace OGL {

// A GL buffer object made in the current context.
class VLK_OGL_API Buffer : public Object {
public:
    enum Type { TYPE_PIXEL_UNPACK = 0, TYPE_PIXEL_PACK = 1, TYPE_ARRAY = 2, TYPE_ELEMENT_ARRAY = 3 };
    // In GL's order.
    enum Usage {
        USAGE_STREAM_DRAW = 0,
        USAGE_STREAM_READ,
        USAGE_STREAM_COPY,
        USAGE_STATIC_DRAW,
        USAGE_STATIC_READ,
        USAGE_STATIC_COPY,
        USAGE_DYNAMIC_DRAW,
        USAGE_DYNAMIC_READ,
        USAGE_DYNAMIC_COPY,
    };

    // Allocates `size` bytes, filled from `data` unless it is null. The binding
    // of the target is left as it was.
    Buffer(std::size_t size, Type type, Usage usage, const void* data);
    Buffer(std::size_t size, int type, int usage, const void* data)
        : Buffer(size, static_cast<Type>(type), static_cast<Usage>(usage), data)
    {
    }

    std::size_t size() const { return nSize_; }

    // Binds the buffer to its target (the unpack target for pixel buffers).
    void bind() const;
    // Maps the whole buffer (GL_WRITE_ONLY, GL_READ_ONLY, GL_READ_WRITE); the
    // binding of the target is left as it was. Throws InternalException when GL
    // gives no pointer.
    void* map(GLenum access);
    // Returns false when GL reports the contents lost while mapped.
    bool unmap();

    static void bindDefaultUnpackBuffer();

private:
    std::size_t nSize_;
};

} // namespace OGL
} // namespace VLK
