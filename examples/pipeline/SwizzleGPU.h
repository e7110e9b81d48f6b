#pragma once

#include "TestPicture.h"
#include "image_runtime/images/ImageCPU.h"

namespace VLK {
class TextureUpload;
}

namespace VLK::Pipeline {

// An RGBA8 copy of an 8- or 16-bit integer image of 1 to 4 channels: grey
// goes to red, green and blue, a missing alpha becomes 255, 16-bit values
// (1.0 = 32768) are rounded to 8 bits.
ImageCPUPtr makeRgba8Copy(const ImageCPU& image);

// The client-storage route of TextureUpload. The RGBA8 picture is copied into
// BGRA byte order and into the client memory of a pooled client-storage
// rectangle texture, uploaded from there as GL_BGRA (so the rectangle holds
// the true colours), drawn into an RGBA8 ImageGPU through the red/blue swizzle
// program and read back. The result is the picture with red and blue
// exchanged. The rectangle texture goes back to the pool, also on failure.
ImageCPUPtr swizzleGPU(const ImageCPU& rgba8, TextureUpload& upload);

} // namespace VLK::Pipeline
