/*
 * Drives GL functions through the table that ExtensionManager hands out, against the live context
 * of the fixture. Queries and framebuffers are made and deleted through the table while
 * Library::objectCounts() is compared with the expected totals. The fence test first has
 * drawInto() queue rendering into a texture, then waits for that texture and polls it.
 */
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Texture2D.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

namespace VLK {
namespace OGL {
namespace {

class FunctionTableTest : public VLKTest::GLFixture {
protected:
    const FunctionTable& gl = ExtensionManager::Instance()->table();
};

TEST_F(FunctionTableTest, QueriesAreCountedPerContext)
{
    const std::size_t before = Library::objectCounts().queries;
    GLuint queries[2] = {};
    gl.glGenQueries(2, queries);
    EXPECT_EQ(Library::objectCounts().queries, before + 2);
    // glGenQueries just reserves names; a name becomes a query object at its first glBeginQuery,
    // so glIsQuery would be false without this pair.
    gl.glBeginQuery(GL_SAMPLES_PASSED, queries[0]);
    gl.glEndQuery(GL_SAMPLES_PASSED);
    EXPECT_EQ(gl.glIsQuery(queries[0]), GL_TRUE);
    // 99 cannot come from a query without drawing, so a call that leaves the result unwritten
    // fails too.
    GLuint result = 99;
    gl.glGetQueryObjectuiv(queries[0], GL_QUERY_RESULT, &result);
    EXPECT_EQ(result, 0u) << "nothing was drawn";
    gl.glDeleteQueries(2, queries);
    // GL silently ignores names already freed. A counter that subtracted 2 per call would end at
    // before - 2.
    gl.glDeleteQueries(2, queries);
    EXPECT_EQ(Library::objectCounts().queries, before) << "deleting twice counts once";
    EXPECT_EQ(gl.glIsQuery(queries[0]), GL_FALSE);

    // Queries and framebuffers are not shared: they die with their context.
    {
        // Goes out of scope while still current and with both objects undeleted, so the counts
        // must drop through the context's destruction alone.
        VLKTest::ContextPtr other = VLKTest::makeContext();
        other->makeCurrent();
        GLuint query = 0, framebuffer = 0;
        gl.glGenQueries(1, &query);
        gl.glGenFramebuffersEXT(1, &framebuffer);
        EXPECT_EQ(Library::objectCounts().framebuffers, 1u);
    }
    EXPECT_EQ(Library::objectCounts().queries, before);
    EXPECT_EQ(Library::objectCounts().framebuffers, 0u);
    context().makeCurrent();
}

TEST_F(FunctionTableTest, ActiveTextureSelectsTheUnit)
{
    gl.glActiveTexture(GL_TEXTURE3);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    gl.glActiveTexture(GL_TEXTURE0);
}

// Draws a large quad into a texture, so that GL has real work behind the object.
void drawInto(const FunctionTable& gl, const Texture2D& texture)
{
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture.objectID(), 0);
    glViewport(0, 0, static_cast<GLsizei>(texture.width()), static_cast<GLsizei>(texture.height()));
    glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    // With GL's initial identity matrices each quad fills the viewport: 8 x 2048 x 2048 is about
    // 33.5 million fragments for the caller's texture.
    for (int i = 0; i < 8; ++i)
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
}

TEST_F(FunctionTableTest, FenceStandInsMeanGLHasFinishedWithTheObject)
{
    Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 2048, 2048, false, nullptr);
    drawInto(gl, texture);
    // Blocks until GL is done with the texture; without it the next check would race the queued
    // quads.
    gl.glFinishObjectAPPLE(GL_TEXTURE, static_cast<GLint>(texture.objectID()));
    EXPECT_EQ(gl.glTestObjectAPPLE(GL_TEXTURE, texture.objectID()), GL_TRUE) << "finished means the test holds";

    // A test that holds stays true until new work uses the object.
    EXPECT_EQ(gl.glTestObjectAPPLE(GL_TEXTURE, texture.objectID()), GL_TRUE);
    glViewport(0, 0, 1, 1);
}

} // namespace
} // namespace OGL
} // namespace VLK
