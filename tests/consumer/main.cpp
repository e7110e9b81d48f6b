// A program outside the tree, built against the installed package only.
#include "core/core.h"
#include "image_runtime/image_runtime.h"
#include "ogl/ogl.h"

#include <iostream>

int main()
{
    VLK::ImageCPU image(VLK::ImageCPU::PIXEL_FORMAT_RGBA8, 8, 4, VLK::PixelExtentInWorldSpace(1.0f, 1.0f), 0, 0, 0, 0);
    image.initializeToTransparentBlack();
    if (image.pixels()[0] != 0 || VLK::pixelSizeBytes(image.pixelFormat()) != 4) {
        std::cerr << "unexpected image state\n";
        return 1;
    }
    VLK::Core::Library::initialize();
    VLK::OGL::Library::initialize();
    {
        VLK::OGL::ContextOffscreen context(nullptr);
        context.makeCurrent();
        VLK::OGL::Texture2D texture(VLK::OGL::Texture::INTERNAL_FORMAT_RGBA8, 4, 2, false, nullptr);
        if (VLK::OGL::Context::currentContext() != context.nativeHandle() || texture.sizeInBytes() != 32) {
            std::cerr << "unexpected GL state\n";
            return 1;
        }
    }
    VLK::OGL::Library::terminate();
    VLK::Core::Library::terminate();
    std::cout << "consumer ok\n";
    return 0;
}
