#pragma once

#include "ogl/FunctionTable.h"
#include "ogl/OGLExport.h"
#include "ogl/PerContext.h"

#include <bitset>
#include <map>

#include "core/Memory.h"

namespace VLK {
namespace OGL {

// What the current context's device supports, and the function table.
// Answers come from the extension list of the context current at the call: the
// list is read (glGetStringi) the first time a context asks and kept as a set
// of flags until the wrapper removes that context; a context the wrapper did
// not make has its list read at every call. With no context current nothing
// is supported. Tests that need another device override single extensions.
// Safe to call from several threads, each with its own context.
class VLK_OGL_API ExtensionManager {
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
    static constexpr std::size_t kExtensionCount = 9;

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
    using Support = std::bitset<kExtensionCount>;

    ExtensionManager();
    // The flags of the current context (one must be current), from its kept
    // answers or read from its extension list.
    Support supportOfCurrentContext() const;
    static Support readSupportOfCurrentContext();

    // Answers of the first kKeptInline contexts are kept without allocating.
    static constexpr std::size_t kKeptInline = 32;

    FunctionTable oTable_;
    mutable PerContext<Support, kKeptInline> oSupport_;
    std::map<teExtension, bool, std::less<teExtension>, VLKAllocator<std::pair<const teExtension, bool>>> oOverrides_;
};

} // namespace OGL
} // namespace VLK
