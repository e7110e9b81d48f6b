#include "image_runtime/internal/pool/StorageCheck.h"

#include "ogl/GL.h"
#include "ogl/Object.h"

#include <cstddef>

namespace VLK {
namespace StorageCheck {

namespace {

// Checks still to be failed on purpose.
unsigned gFailNext = 0;

// Every check takes one injected failure.
bool injectedFailure()
{
    if (gFailNext == 0)
        return false;
    --gFailNext;
    return true;
}

// The end of a check by size: only a mismatch reads (and clears) the
// context's errors, which are the caller's.
bool failedBySize(bool mismatch)
{
    if (mismatch)
        readErrorsForOutOfMemory();
    const bool injected = injectedFailure();
    return mismatch || injected;
}

} // namespace

void failNext(unsigned count)
{
    gFailNext = count;
}

bool readErrorsForOutOfMemory()
{
    bool outOfMemory = false;
    // Bounded: a context without a current GL answers with errors forever.
    for (int i = 0; i < 32; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        outOfMemory = outOfMemory || error == GL_OUT_OF_MEMORY;
    }
    return outOfMemory;
}

bool textureFailed()
{
    const bool outOfMemory = readErrorsForOutOfMemory();
    const bool injected = injectedFailure();
    return outOfMemory || injected;
}

bool bufferFailed(const OGL::Buffer& buffer)
{
    GLint size = 0;
    {
        OGL::ScopedBind bind(buffer);
        glGetBufferParameteriv(buffer.target(), GL_BUFFER_SIZE, &size);
    }
    return failedBySize(static_cast<std::size_t>(size) != buffer.size());
}

bool rectangleFailed(const OGL::TextureRECT& texture)
{
    GLint width = 0;
    {
        OGL::ScopedBind bind(texture);
        glGetTexLevelParameteriv(texture.target(), 0, GL_TEXTURE_WIDTH, &width);
    }
    return failedBySize(static_cast<unsigned>(width) != texture.width(0));
}

} // namespace StorageCheck
} // namespace VLK
