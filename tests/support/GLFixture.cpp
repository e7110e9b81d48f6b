#include "tests/support/GLFixture.h"

#include "core/CoreLibrary.h"
#include "ogl/ExtensionManager.h"
#include "ogl/GL.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>

namespace VLKTest {

// Keeps the driver loaded for the rest of the process (see ensureGL).
void pinDriverModule()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            const char* name = info->dlpi_name;
            const std::size_t length = name ? std::strlen(name) : 0;
            if (length >= 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

void failOnGLError(const char* message)
{
    ADD_FAILURE() << "GL error: " << message;
}

void ensureGL()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VLK::Core::Library::initialize();
        VLK::OGL::Library::initialize();
        VLK::OGL::Library::setDebugMessageHandler(failOnGLError);
        VLK::OGL::ContextOffscreen first(nullptr);
        first.makeCurrent();
        pinDriverModule();
        VLK::OGL::Context::releaseCurrent();
    });
}

ContextPtr makeContext(const VLK::OGL::Context* share)
{
    ensureGL();
    return ContextPtr(new (VLK::MEMORY_TYPE_OBJECT, __FILE__, __LINE__) VLK::OGL::ContextOffscreen(share));
}

GLFixture::GLFixture()
{
    ensureGL();
}

void GLFixture::SetUp()
{
    oCountsBefore_ = VLK::OGL::Library::objectCounts();
    upContext_ = makeContext();
    upContext_->makeCurrent();
}

void GLFixture::TearDown()
{
    if (VLK::OGL::Context::currentContext() != nullptr) {
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    upContext_.reset();
    VLK::OGL::ExtensionManager::Instance()->clearOverrides();
    VLK::OGL::Context::releaseCurrent();
    const VLK::OGL::ObjectCounts now = VLK::OGL::Library::objectCounts();
    EXPECT_EQ(now.textures, oCountsBefore_.textures) << "textures";
    EXPECT_EQ(now.buffers, oCountsBefore_.buffers) << "buffers";
    EXPECT_EQ(now.programs, oCountsBefore_.programs) << "programs";
    EXPECT_EQ(now.queries, oCountsBefore_.queries) << "queries";
    EXPECT_EQ(now.framebuffers, oCountsBefore_.framebuffers) << "framebuffers";
    EXPECT_EQ(now.contexts, oCountsBefore_.contexts) << "contexts";
    MemoryAccountingFixture::TearDown();
}

} // namespace VLKTest
