#pragma once

#include "ogl/FunctionTable.h"

#include <map>

#include "core/Memory.h"

namespace VLK {
namespace OGL {

// What the current context's device supports, and the function table.
// Answers come from the extension list of the context current at the call
// (glGetStringi); with no context current nothing is supported. Tests that need
// another device override single extensions.
class ExtensionManager {
public:
    enum teExtension {
        EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO = 0,
        EXTENSION_ARB_PIXEL_BUFFER_OBJECT = 1,
        EXTENSION_EXT_PIXEL_BUFFER_OBJECT = 2,
        EXTENSION_EXT_FRAMEBUFFER_OBJECT = 3,
        EXTENSION_ARB_TEXTURE_RECTANGLE = 4,
        EXTENSION_ARB_TEXTURE_FLOAT = 5,
        EXTENSION_ARB_OCCLUSION_QUERY = 6,
        EXTENSION_APPLE_FENCE = 7,
        EXTENSION_APPLE_CLIENT_STORAGE = 8,
    };

    static ExtensionManager* Instance();

    bool supportsNonPowerOfTwoTextures() const;
    bool isSupported(teExtension extension) const;
    // The GL name of an identifier, such as "GL_ARB_pixel_buffer_object".
    static const char* ExtensionName(teExtension extension);

    // Makes isSupported report `supported` for the extension whatever the device says.
    void setOverride(teExtension extension, bool supported);
    void clearOverrides();

    const FunctionTable& table() const { return oTable_; }

private:
    ExtensionManager();

    FunctionTable oTable_;
    std::map<teExtension, bool, std::less<teExtension>, VLKAllocator<std::pair<const teExtension, bool>>> oOverrides_;
};

} // namespace OGL
} // namespace VLK
