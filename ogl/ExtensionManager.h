#pragma once

#include "ogl/FunctionTable.h"

#include <array>
#include <bitset>
#include <map>
#include <mutex>

#include "core/Memory.h"

namespace VLK {
namespace OGL {

// What the current context's device supports, and the function table.
// Answers come from the extension list of the context current at the call: the
// list is read (glGetStringi) the first time a context asks and kept as a set
// of flags until the wrapper removes that context (see KnownContext). With no context current
// nothing is supported. Tests that need another device override single
// extensions. Safe to call from several threads, each with its own context.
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
    // The flags of one context. The table lives inside the manager, so keeping
    // answers allocates nothing; when every slot is taken the oldest answer
    // gives way and is read again when its context next asks.
    struct KnownContext {
        void* pContext_ = nullptr;
        Support oSupport_;
    };
    static constexpr std::size_t kKnownContexts = 32;

    ExtensionManager();
    // The flags of the current context (native handle `context`), read from
    // its extension list on the first call.
    Support supportOf(void* context) const;
    static void forgetContext(void* context);

    FunctionTable oTable_;
    mutable std::mutex oSupportMutex_;
    mutable std::array<KnownContext, kKnownContexts> aKnown_;
    mutable std::size_t nNextSlot_ = 0;
    std::map<teExtension, bool, std::less<teExtension>, VLKAllocator<std::pair<const teExtension, bool>>> oOverrides_;
};

} // namespace OGL
} // namespace VLK
