/*
 * Sets up GL once per process and gives each test its own offscreen context between two readings
 * of the wrapper's object counts. The constructor calls ensureGL, so both layers are up before
 * SetUp reads the counts. A derived fixture calls SetUp first and TearDown last, so that its own
 * GL objects are gone when the counts are compared.
 */
#include "tests/support/GLFixture.h"

#include "core/CoreLibrary.h"
#include "ogl/ExtensionManager.h"
#include "ogl/GL.h"

#include <mutex>

namespace VLKTest {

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
    // Read before the context exists, so the context counts too: with 0 before, TearDown expects 0
    // again, not 1.
    oCountsBefore_ = VLK::OGL::Library::objectCounts();
    upContext_ = makeContext();
    upContext_->makeCurrent();
}

void GLFixture::TearDown()
{
    // glGetError needs a current context, and a test may have left none.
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
    // Runs last because the context's own tagged block must be freed before memory is compared.
    MemoryAccountingFixture::TearDown();
}

} // namespace VLKTest
