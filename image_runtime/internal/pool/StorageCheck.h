#pragma once

#include "ogl/Buffer.h"
#include "ogl/TextureRECT.h"

namespace VLK {

// Whether GL could allocate the storage of an object the texture pool has just
// made (GL_OUT_OF_MEMORY), for the pool's recovery: free everything free and
// try once more. Tests fail the next checks on purpose through failNext().
namespace StorageCheck {

// The next `count` checks report a failed allocation, whatever GL says.
void failNext(unsigned count);

// Reads every pending error of the current context; true when one of them
// reports an allocation failure.
bool readErrorsForOutOfMemory();

// A texture made in the pool's private context: the errors there are the pool's own.
bool textureFailed();

// A buffer or rectangle texture made in the caller's context, whose pending
// errors are the caller's: the storage is checked by its size, and only a
// failed allocation reads (and so clears) the context's errors.
bool bufferFailed(const OGL::Buffer& buffer);
bool rectangleFailed(const OGL::TextureRECT& texture);

} // namespace StorageCheck
} // namespace VLK
