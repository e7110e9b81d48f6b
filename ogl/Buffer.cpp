/*
 * Wraps the creation, filling and mapping of a GL buffer object. Type and usage are range-checked
 * and turned into GL tokens through two tables. The constructor, map and unmap bind the buffer
 * through ScopedBind for the length of their GL call.
 */
#include "ogl/Buffer.h"

#include "core/Exceptions.h"

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/Buffer";

// Indexed by Buffer::Type, so the order must match that enum: TYPE_ARRAY = 2 gives
// GL_ARRAY_BUFFER.
constexpr GLenum kTargets[]
    = { GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_PACK_BUFFER, GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER };
constexpr GLenum kUsages[] = { GL_STREAM_DRAW, GL_STREAM_READ, GL_STREAM_COPY, GL_STATIC_DRAW, GL_STATIC_READ,
    GL_STATIC_COPY, GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY };

GLenum targetOf(Buffer::Type type)
{
    // The constructor taking plain ints casts them unchecked, so any value can arrive here.
    int index = static_cast<int>(type);
    if (index < 0 || index >= static_cast<int>(std::size(kTargets)))
        raise<ParameterException>(kUnit, __LINE__, "Invalid buffer type " + std::to_string(index));
    return kTargets[index];
}

GLenum usageOf(Buffer::Usage usage)
{
    int index = static_cast<int>(usage);
    if (index < 0 || index >= static_cast<int>(std::size(kUsages)))
        raise<ParameterException>(kUnit, __LINE__, "Invalid buffer usage " + std::to_string(index));
    return kUsages[index];
}

GLuint newBufferName()
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    return name;
}

} // namespace

Buffer::Buffer(std::size_t size, Type type, Usage usage, const void* data)
    : Object(ShareGroupRegistry::KIND_BUFFER, targetOf(type), newBufferName())
    , nSize_(size)
{
    GLenum glUsage = usageOf(usage);
    ScopedBind bind(*this);
    glBufferData(target(), static_cast<GLsizeiptr>(size), data, glUsage);
}

void Buffer::bind() const
{
    glBindBuffer(target(), objectID());
}

void* Buffer::map(GLenum access)
{
    // A mapping belongs to the buffer object, so the pointer stays valid after the binding is
    // restored.
    ScopedBind bind(*this);
    void* pointer = glMapBuffer(target(), access);
    if (pointer == nullptr)
        raise<InternalException>(kUnit, __LINE__, "glMapBuffer returned null");
    return pointer;
}

bool Buffer::unmap()
{
    ScopedBind bind(*this);
    return glUnmapBuffer(target()) == GL_TRUE;
}

void Buffer::bindDefaultUnpackBuffer()
{
    // With 0 bound, GL reads pixel pointers as client memory instead of offsets into a buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

} // namespace OGL
} // namespace VLK
