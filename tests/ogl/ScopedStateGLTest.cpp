#include "ogl/ScopedState.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

std::array<GLfloat, 16> matrix(GLenum query)
{
    std::array<GLfloat, 16> m {};
    glGetFloatv(query, m.data());
    return m;
}

// Every piece of state the guards keep, as it is now.
struct GuardedState {
    std::array<GLfloat, 16> projection, modelView;
    GLint matrixMode, projectionDepth, modelViewDepth, attribDepth, drawFramebuffer, readFramebuffer, activeUnit;
    GLboolean blend, rectangleOnUnit2;
    std::array<GLint, 4> viewport;
    std::array<GLfloat, 4> texCoord0;

    static GuardedState now()
    {
        GuardedState s {};
        s.projection = matrix(GL_PROJECTION_MATRIX);
        s.modelView = matrix(GL_MODELVIEW_MATRIX);
        s.matrixMode = integer(GL_MATRIX_MODE);
        s.projectionDepth = integer(GL_PROJECTION_STACK_DEPTH);
        s.modelViewDepth = integer(GL_MODELVIEW_STACK_DEPTH);
        s.attribDepth = integer(GL_ATTRIB_STACK_DEPTH);
        s.drawFramebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        s.readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
        s.activeUnit = integer(GL_ACTIVE_TEXTURE);
        s.blend = glIsEnabled(GL_BLEND);
        glActiveTexture(GL_TEXTURE2);
        s.rectangleOnUnit2 = glIsEnabled(GL_TEXTURE_RECTANGLE);
        glActiveTexture(GL_TEXTURE0);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord0.data());
        glActiveTexture(static_cast<GLenum>(s.activeUnit));
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        return s;
    }
    bool operator==(const GuardedState& o) const
    {
        return projection == o.projection && modelView == o.modelView && matrixMode == o.matrixMode
            && projectionDepth == o.projectionDepth && modelViewDepth == o.modelViewDepth
            && attribDepth == o.attribDepth && drawFramebuffer == o.drawFramebuffer
            && readFramebuffer == o.readFramebuffer && activeUnit == o.activeUnit && blend == o.blend
            && rectangleOnUnit2 == o.rectangleOnUnit2 && viewport == o.viewport && texCoord0 == o.texCoord0;
    }
};

class ScopedStateTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        ExtensionManager::Instance()->table().glGenFramebuffersEXT(2, aFramebuffers_);
    }
    void TearDown() override
    {
        ExtensionManager::Instance()->table().glDeleteFramebuffersEXT(2, aFramebuffers_);
        GLFixture::TearDown();
    }

    // Caller state that differs from every default, with the matrix stacks
    // full when `fullStacks`.
    void setCallerState(bool fullStacks)
    {
        const FunctionTable& gl = ExtensionManager::Instance()->table();
        gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, aFramebuffers_[0]);
        gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, aFramebuffers_[1]);
        for (GLenum mode : { GL_PROJECTION, GL_MODELVIEW }) {
            glMatrixMode(mode);
            const GLint depth = fullStacks
                ? integer(mode == GL_PROJECTION ? GL_MAX_PROJECTION_STACK_DEPTH : GL_MAX_MODELVIEW_STACK_DEPTH)
                : 1;
            for (GLint n = 1; n < depth; ++n)
                glPushMatrix();
            glTranslatef(mode == GL_PROJECTION ? 3.0f : 5.0f, 0.0f, 0.0f);
        }
        glMatrixMode(GL_TEXTURE);
        glEnable(GL_BLEND);
        glViewport(1, 2, 3, 4);
        glMultiTexCoord4f(GL_TEXTURE0, 0.25f, 0.5f, 0.75f, 1.0f);
        glActiveTexture(GL_TEXTURE5);
    }

    void resetCallerState()
    {
        for (GLenum mode : { GL_PROJECTION, GL_MODELVIEW }) {
            glMatrixMode(mode);
            while (integer(mode == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH : GL_MODELVIEW_STACK_DEPTH) > 1)
                glPopMatrix();
            glLoadIdentity();
        }
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

    GLuint aFramebuffers_[2] = {};
};

// Each guard changes its state for the scope and gives it back when the
// scope is left by an exception, with the caller's matrix stacks full: no
// GL_STACK_OVERFLOW, no entry of the caller's popped.
TEST_F(ScopedStateTest, EachGuardRestoresItsStateAlsoOnAnExceptionWithFullStacks)
{
    for (bool fullStacks : { false, true }) {
        SCOPED_TRACE(fullStacks ? "full stacks" : "one entry each");
        setCallerState(fullStacks);
        const GuardedState before = GuardedState::now();
        try {
            ScopedMatrixMode mode;
            ScopedMatrix projection(GL_PROJECTION);
            EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, 10, 0, 10, -1, 1);
            ScopedMatrix modelView(GL_MODELVIEW);
            glLoadIdentity();
            ScopedCapability blend(GL_BLEND, false);
            EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
            ScopedCapability rectangle(GL_TEXTURE_RECTANGLE, true, 2);
            EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
            ScopedFramebufferRestore framebuffers;
            ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            ScopedViewport viewport;
            glViewport(0, 0, 10, 10);
            ScopedTexCoord0 texCoord;
            glTexCoord2f(9.0f, 9.0f);
            EXPECT_FALSE(GuardedState::now() == before);
            throw std::runtime_error("leaving the scope");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(GuardedState::now() == before);
        resetCallerState();
    }
}

// A matrix guard leaves its own mode current, so that two nested guards end
// with the first one's mode; only ScopedMatrixMode gives the caller's back.
TEST_F(ScopedStateTest, MatrixGuardsLeaveTheirModeCurrentAndRefuseOtherEnums)
{
    glMatrixMode(GL_TEXTURE);
    {
        ScopedMatrix projection(GL_PROJECTION);
        ScopedMatrix modelView(GL_MODELVIEW);
    }
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    VLKTest::expectThrow<ParameterException>(
        [] { ScopedMatrix blend(GL_BLEND); }, "ogl/ScopedState", "ScopedMatrix: not a matrix mode");
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    glMatrixMode(GL_MODELVIEW);
}

} // namespace
} // namespace OGL
} // namespace VLK
