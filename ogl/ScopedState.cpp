#include "ogl/ScopedState.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedActiveUnit.h"

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/ScopedState";

// The glGet name that reads the matrix of a matrix mode.
GLenum matrixQuery(GLenum mode)
{
    switch (mode) {
    case GL_PROJECTION:
        return GL_PROJECTION_MATRIX;
    case GL_MODELVIEW:
        return GL_MODELVIEW_MATRIX;
    case GL_TEXTURE:
        return GL_TEXTURE_MATRIX;
    default:
        raise<ParameterException>(kUnit, __LINE__, "ScopedMatrix: not a matrix mode");
    }
}

} // namespace

ScopedMatrix::ScopedMatrix(GLenum mode)
    : nMode_(mode)
{
    const GLenum query = matrixQuery(mode);
    glMatrixMode(mode);
    glGetFloatv(query, aMatrix_);
}

ScopedMatrix::~ScopedMatrix()
{
    glMatrixMode(nMode_);
    glLoadMatrixf(aMatrix_);
}

ScopedMatrixMode::ScopedMatrixMode()
{
    glGetIntegerv(GL_MATRIX_MODE, &nMode_);
}

ScopedMatrixMode::~ScopedMatrixMode()
{
    glMatrixMode(static_cast<GLenum>(nMode_));
}

ScopedCapability::ScopedCapability(GLenum capability, bool enabled)
    : ScopedCapability(capability, enabled, kActiveUnit)
{
}

ScopedCapability::ScopedCapability(GLenum capability, bool enabled, unsigned unit)
    : nCapability_(capability)
    , nUnit_(unit)
    , bWasEnabled_(false)
{
    ScopedActiveUnit active;
    if (unit != kActiveUnit)
        active.activate(unit);
    bWasEnabled_ = glIsEnabled(capability) == GL_TRUE;
    if (enabled != bWasEnabled_)
        set(enabled);
}

ScopedCapability::~ScopedCapability()
{
    ScopedActiveUnit active;
    if (nUnit_ != kActiveUnit)
        active.activate(nUnit_);
    set(bWasEnabled_);
}

void ScopedCapability::set(bool enabled) const
{
    if (enabled)
        glEnable(nCapability_);
    else
        glDisable(nCapability_);
}

ScopedFramebufferRestore::ScopedFramebufferRestore()
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &nDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &nRead_);
}

ScopedFramebufferRestore::~ScopedFramebufferRestore()
{
    const FunctionTable& gl = ExtensionManager::Instance()->table();
    gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(nDraw_));
    gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, static_cast<GLuint>(nRead_));
}

ScopedViewport::ScopedViewport()
{
    glGetIntegerv(GL_VIEWPORT, aViewport_);
}

ScopedViewport::~ScopedViewport()
{
    glViewport(aViewport_[0], aViewport_[1], aViewport_[2], aViewport_[3]);
}

ScopedTexCoord0::ScopedTexCoord0()
{
    ScopedActiveUnit unit0(0);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, aCoordinates_);
}

ScopedTexCoord0::~ScopedTexCoord0()
{
    // glTexCoord always sets unit 0's coordinates, whichever unit is active.
    glTexCoord4fv(aCoordinates_);
}

} // namespace OGL
} // namespace VLK
