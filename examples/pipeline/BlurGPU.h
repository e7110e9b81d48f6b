#pragma once

#include "TestPicture.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/images/ImageCPU.h"

#include <string>

namespace VLK {
class ImageGPU;
class TextureUpload;
} // namespace VLK

namespace VLK::Pipeline {

// What one run of the GPU blur did: how long each step took, in seconds,
// and the text dump of the result ImageGPU. Each stage ends with its work
// done (glFinish after the upload and after the passes), so no stage pays for
// the one before.
struct BlurGPUReport {
    double dUpload = 0.0; // TextureUpload::asyncUpload of the float layout image
    double dDraw = 0.0; // both passes, including the first-draw code generation
    double dAllocate = 0.0; // the RGBA float image the result is read into, its pages touched
    double dReadBack = 0.0; // ImageGPU::readBack into it (blocking)
    double dReadBackFenced = 0.0; // asyncReadBack + wait + copyTo into it, the same pixels again
    double dChannels = 0.0; // picking the input's channels out of RGBA (0 for RGBA input)
    std::size_t nReadBackBytes = 0;
    std::string sResultDump;
};

// The CPU blur's twin as a GLSL program: the same weights (GaussianKernel),
// the same clamp-to-edge border, a horizontal pass into a scratch ImageGPU and
// a vertical pass into the result ImageGPU, each drawn by renderTo.
// Textures are RGBA32F from the current context's pool, so nothing is rounded
// between the passes. The program proxy lives as long as this object and links
// on the first run, through the current context's shader manager.
class BlurGPU {
public:
    explicit BlurGPU(int radius);

    // Uploads the layout image (1 to 4 float channels), blurs it and reads it
    // back into a new layout image of the same format and size. Needs the
    // context the runtime was initialised with (or one sharing with it).
    // Throws Cancelled when the interrupt flag is set after a step (upload,
    // either pass, allocation, read-back): a step of the driver's cannot be
    // cut short, but the run does not wait for the next.
    ImageCPUPtr run(const ImageCPU& layout, TextureUpload& upload, BlurGPUReport& report);

    // Both passes from `source` into `target` (RGBA32F images of one offset
    // and size, the source filtered nearest), through a scratch image from
    // the pool that goes back when the second pass is drawn: the kernel of a
    // FrameStream. The draws are left to the driver (no glFinish).
    void draw(const ImageGPU& source, ImageGPU& target);

    // A GPU frame of a layout image: the layout itself when it has four
    // channels (null is returned), otherwise an RGBA layout image holding what
    // the texture of run() would (grey as (l, l, l, 1), grey+alpha as
    // (l, l, l, a), RGB as (r, g, b, 1)).
    static ImageCPUPtr rgbaFrame(const ImageCPU& layout);
    // The channels of a `like`-format layout image picked out of the RGBA one
    // read back: the inverse of rgbaFrame, as run() gives it.
    static ImageCPUPtr channelsOf(const ImageCPU& rgba, const ImageCPU& like);

    // The GLSL text of the fragment shader, for a radius.
    static std::string fragmentSource(int radius);

private:
    ShaderProgramProxyOGL oProxy_;
};

} // namespace VLK::Pipeline
