/*
 * Answers which extensions the current context supports and supplies the GL function table used by
 * the wrapper. An override decides first, then the flags kept for the current context, then a
 * fresh reading of its extension list. The table's entries that generate and delete queries and
 * frame buffers also keep ShareGroupRegistry informed, so code that bypasses the table leaves the
 * registry without those names. The two APPLE fence entries are built on sync objects.
 */
#include "ogl/ExtensionManager.h"

#include "core/Exceptions.h"
#include "ogl/ShareGroup.h"
#include "ogl/internal/WindowSystem.h"

#include <cstring>
#include <iterator>
#include <new>

namespace VLK {
namespace OGL {

namespace {

void GLAPIENTRY genQueries(GLsizei n, GLuint* names)
{
    ::glGenQueries(n, names);
    // Recorded after the call, since GL writes the names into the array only then.
    ShareGroupRegistry::addContextNames(ShareGroupRegistry::KIND_QUERY, n, names);
}

void GLAPIENTRY deleteQueries(GLsizei n, const GLuint* names)
{
    // Taken out of the registry before GL frees the names, so it does not list names that are
    // already deleted.
    ShareGroupRegistry::removeContextNames(ShareGroupRegistry::KIND_QUERY, n, names);
    ::glDeleteQueries(n, names);
}

void GLAPIENTRY genFramebuffers(GLsizei n, GLuint* names)
{
    ::glGenFramebuffers(n, names);
    ShareGroupRegistry::addContextNames(ShareGroupRegistry::KIND_FRAMEBUFFER, n, names);
}

void GLAPIENTRY deleteFramebuffers(GLsizei n, const GLuint* names)
{
    ShareGroupRegistry::removeContextNames(ShareGroupRegistry::KIND_FRAMEBUFFER, n, names);
    ::glDeleteFramebuffers(n, names);
}

// Without GL_APPLE_fence: a fence behind every command issued so far covers
// all commands that use the object, whatever the object is.
GLboolean GLAPIENTRY testObject(GLenum, GLuint)
{
    // The object arguments are ignored, so the answer can be GL_FALSE because of later, unrelated
    // commands although the object itself is finished.
    GLsync sync = ::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Timeout 0 makes this a poll. The flush bit sends the fence to the device; without it,
    // repeated polling might never see it signalled.
    GLenum status = ::glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    ::glDeleteSync(sync);
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED ? GL_TRUE : GL_FALSE;
}

void GLAPIENTRY finishObject(GLenum, GLint)
{
    GLsync sync = ::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLbitfield flags = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (;;) {
        // Waits in steps of one second (the timeout is in nanoseconds) and repeats only on a
        // timeout. A failed wait also ends the loop, so it cannot spin on an error.
        GLenum status = ::glClientWaitSync(sync, flags, 1000000000ull);
        if (status != GL_TIMEOUT_EXPIRED)
            break;
        // The first wait has already flushed the fence, so later rounds need no flush.
        flags = 0;
    }
    ::glDeleteSync(sync);
}

// Indexed by teExtension, and the position of a name is also its bit in Support.
// EXTENSION_ARB_TEXTURE_FLOAT = 5 is the sixth entry. The assertion below checks the count, not
// the order, so a new name must go in at its enum value.
const char* const kExtensionNames[] = {
    "GL_ARB_texture_non_power_of_two",
    "GL_ARB_pixel_buffer_object",
    "GL_EXT_pixel_buffer_object",
    "GL_EXT_framebuffer_object",
    "GL_ARB_texture_rectangle",
    "GL_ARB_texture_float",
    "GL_ARB_occlusion_query",
    "GL_APPLE_fence",
    "GL_APPLE_client_storage",
};

static_assert(std::size(kExtensionNames) == ExtensionManager::kExtensionCount, "one name per teExtension");

} // namespace

ExtensionManager* ExtensionManager::Instance()
{
    // Never destroyed: the wrapper may remove contexts (and so drop their
    // answers) while static objects are being destroyed at exit.
    alignas(ExtensionManager) static unsigned char storage[sizeof(ExtensionManager)];
    // The static pointer makes construction happen once, even with several threads calling at the
    // same time. Placement new into the static storage means that no destructor is registered for
    // exit.
    static ExtensionManager* instance = ::new (static_cast<void*>(storage)) ExtensionManager();
    return instance;
}

ExtensionManager::ExtensionManager()
{
    // Filled whatever the device supports: the EXT frame-buffer entries point to the core
    // functions, and a set entry does not mean that isSupported returns true for its extension.
    oTable_.glActiveTexture = ::glActiveTexture;
    oTable_.glGenQueries = genQueries;
    oTable_.glDeleteQueries = deleteQueries;
    oTable_.glIsQuery = ::glIsQuery;
    oTable_.glBeginQuery = ::glBeginQuery;
    oTable_.glEndQuery = ::glEndQuery;
    oTable_.glGetQueryObjectuiv = ::glGetQueryObjectuiv;
    oTable_.glGenFramebuffersEXT = genFramebuffers;
    oTable_.glDeleteFramebuffersEXT = deleteFramebuffers;
    oTable_.glBindFramebufferEXT = ::glBindFramebuffer;
    oTable_.glFramebufferTexture2DEXT = ::glFramebufferTexture2D;
    oTable_.glCheckFramebufferStatusEXT = ::glCheckFramebufferStatus;
    oTable_.glFinishObjectAPPLE = finishObject;
    oTable_.glTestObjectAPPLE = testObject;
}

const char* ExtensionManager::ExtensionName(teExtension extension)
{
    return kExtensionNames[static_cast<int>(extension)];
}

bool ExtensionManager::supportsNonPowerOfTwoTextures() const
{
    return isSupported(EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO);
}

bool ExtensionManager::isSupported(teExtension extension) const
{
    // Looked up before the context test, so an override holds even when no context is current.
    auto it = oOverrides_.find(extension);
    if (it != oOverrides_.end())
        return it->second;
    if (WindowSystem::currentContext() == nullptr)
        return false;
    return supportOfCurrentContext().test(static_cast<std::size_t>(extension));
}

ExtensionManager::Support ExtensionManager::supportOfCurrentContext() const
{
    try {
        // A null result means that no answer is kept for this context, and the list is read
        // directly below.
        if (const Support* known = oSupport_.findOrMake(&ExtensionManager::readSupportOfCurrentContext))
            return *known;
    } catch (const MemoryException&) {
        // No room to keep the answer: it is read again at the next call.
    }
    return readSupportOfCurrentContext();
}

ExtensionManager::Support ExtensionManager::readSupportOfCurrentContext()
{
    Support support;
    // Stays 0 if the query fails, which leaves every flag unset.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name == nullptr)
            continue;
        for (std::size_t e = 0; e < kExtensionCount; ++e)
            if (std::strcmp(name, kExtensionNames[e]) == 0)
                support.set(e);
    }
    return support;
}

void ExtensionManager::setOverride(teExtension extension, bool supported)
{
    oOverrides_[extension] = supported;
}

void ExtensionManager::clearOverrides()
{
    oOverrides_.clear();
}

} // namespace OGL
} // namespace VLK
