// An outside GPU program, built against the installed package only and linked
// to all three targets: it brings up the core and GL layers and the runtime on a
// headless context, uploads pixels into a pooled GPU image, reads them back,
// renders a program from it into a second image and reads that back, takes the
// texture over with release() and deletes it with plain delete, and shuts
// everything down. Built with AddressSanitizer it must exit without a report,
// leak check included.
#include "core/core.h"
#include "image_runtime/image_runtime.h"
#include "ogl/ogl.h"

#include <iostream>
#include <memory>
#include <vector>

using namespace VLK;

namespace {

int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::cerr << "FAILED: " << what << "\n";
        ++failures;
    }
}

// Level 0 of a 2D texture as tightly packed RGBA8 rows.
std::vector<unsigned char> readTexels(const OGL::Texture2D& texture)
{
    std::vector<unsigned char> texels(std::size_t(texture.width(0)) * texture.height(0) * 4);
    OGL::ScopedBind bind(texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

} // namespace

int main()
{
    const MemoryStatistics objectsBefore = memoryStatistics(MEMORY_TYPE_OBJECT);
    Core::Library::initialize();
    OGL::Library::initialize();
    {
        OGL::ContextOffscreen context(nullptr);
        context.makeCurrent();
        ImageRuntime::AutoInitializer runtime(&context, VideoMemory::Configuration());

        std::vector<unsigned char> pixels(4 * 2 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>(i * 7 + 1);
        const PixelExtentInWorldSpace extent(1.0f, 1.0f);
        ImageGPU image(int2(0, 0), size2(4, 2), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, extent, true);
        image.copyImageData(int2(0, 0), size2(4, 2), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data(), extent);
        check(readTexels(*image.texture()) == pixels, "texels read back are the uploaded pixels");
        image.setFilter(GL_NEAREST, GL_NEAREST);

        // One pass of a program that halves every channel, then the result
        // back in main memory.
        ImageGPU halved(int2(0, 0), size2(4, 2), ImageGPU::GPU_PIXEL_FORMAT_RGBA8, extent, false);
        ShaderProgramProxyOGL proxy;
        proxy.add(FragmentShaderSourceOGL(String("#version 130\n"
                                                 "uniform sampler2D oImage;\n"
                                                 "void main() { gl_FragColor = 0.5 * texelFetch(oImage, "
                                                 "ivec2(gl_FragCoord.xy), 0); }\n")));
        {
            ShaderProgramProxyOGLAutoLock lock(proxy);
            renderTo(halved, lock, { { 0, &image } });
        }
        ImageCPU result(ImageCPU::PIXEL_FORMAT_RGBA8, 4, 2, extent, 0, 0, 0, 0);
        halved.readBack(result);
        bool allHalved = true;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const int expected = (pixels[i] + 1) / 2;
            const int got = reinterpret_cast<const unsigned char*>(result.pixels_RGBA8())[i];
            allHalved = allHalved && (got == expected || got == pixels[i] / 2);
        }
        check(allHalved, "the rendered image read back holds the halved pixels");

        // The texture is the caller's after release(): plain delete frees it
        // (and its GL name) through the tagged allocation.
        const OGL::ObjectCounts countsBefore = OGL::Library::objectCounts();
        std::unique_ptr<OGL::Texture2D> texture(image.release());
        check(image.texture() == nullptr, "the image forgets a released texture");
        check(readTexels(*texture) == pixels, "the released texture keeps its texels");
        texture.reset();
        check(OGL::Library::objectCounts().textures + 1 == countsBefore.textures, "deleting it deletes its GL name");

        OGL::Texture2D* own = new OGL::Texture2D(OGL::Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
        check(own->sizeInBytes() == 16, "a texture made with new");
        delete own;
    }
    OGL::Library::terminate();
    Core::Library::terminate();
    const MemoryStatistics objectsAfter = memoryStatistics(MEMORY_TYPE_OBJECT);
    check(objectsAfter.liveBlocks == objectsBefore.liveBlocks && objectsAfter.liveBytes == objectsBefore.liveBytes,
        "object memory back to its start");
    if (failures != 0)
        return 1;
    std::cout << "gpu consumer ok\n";
    return 0;
}
