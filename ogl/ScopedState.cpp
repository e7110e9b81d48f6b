/*
 * Saves pieces of GL state in constructors and writes them back in destructors, using glGet
 * queries and plain setters. Guards that depend on a texture unit borrow a ScopedActiveUnit for
 * the few calls that need it, so the caller's unit is active again when the constructor or
 * destructor returns. Arguments that are checked are checked before any state is changed, because
 * a constructor that throws gets no destructor call to undo its work.
 */
#include "ogl/ScopedState.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Object.h"
#include "ogl/ScopedActiveUnit.h"
#include "ogl/TokenName.h"

#include <iterator>
#include <string>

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

// The texture targets ScopedUnitBind binds on a unit.
bool isTextureTarget(GLenum target)
{
    return target == GL_TEXTURE_1D || target == GL_TEXTURE_2D || target == GL_TEXTURE_3D
        || target == GL_TEXTURE_RECTANGLE;
}

// The parameters ScopedPackParameters keeps, in the order it sets them.
constexpr GLenum kPackParameters[] = { GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS,
    GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST };

} // namespace

ScopedMatrix::ScopedMatrix(GLenum mode)
    : nMode_(mode)
{
    // Looked up first, so that a bad mode throws while the current matrix mode is still the
    // caller's.
    const GLenum query = matrixQuery(mode);
    glMatrixMode(mode);
    glGetFloatv(query, aMatrix_);
}

ScopedMatrix::~ScopedMatrix()
{
    // glLoadMatrixf writes to the current mode's matrix, and the scope may have changed the mode,
    // so it is selected again first. For GL_TEXTURE the unit active now receives the matrix, so it
    // must be the one active at construction.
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

// kActiveUnit (~0u) stands for no fixed unit: constructor and destructor then each act on
// whichever unit is active when they run.
ScopedCapability::ScopedCapability(GLenum capability, bool enabled)
    : ScopedCapability(capability, enabled, kActiveUnit)
{
}

ScopedCapability::ScopedCapability(GLenum capability, bool enabled, unsigned unit)
    : nCapability_(capability)
    , nUnit_(unit)
    , bWasEnabled_(false)
{
    // Selected before glIsEnabled, which reads a texture target's flag from the active unit. If
    // the unit is refused, activate() throws before the capability is touched.
    ScopedActiveUnit active;
    if (unit != kActiveUnit)
        active.activate(unit);
    bWasEnabled_ = glIsEnabled(capability) == GL_TRUE;
    if (enabled != bWasEnabled_)
        set(enabled);
}

// Sets the saved value without comparing, so a change made inside the scope is undone even where
// the constructor had nothing to set.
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
    // Read separately because the two bindings can differ; one restore through GL_FRAMEBUFFER
    // would set both to the same name.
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
    // GL returns x, y, width and height, the order in which glViewport takes them back.
    glGetIntegerv(GL_VIEWPORT, aViewport_);
}

ScopedViewport::~ScopedViewport()
{
    glViewport(aViewport_[0], aViewport_[1], aViewport_[2], aViewport_[3]);
}

ScopedClearColor::ScopedClearColor()
{
    glGetFloatv(GL_COLOR_CLEAR_VALUE, aColour_);
}

ScopedClearColor::~ScopedClearColor()
{
    glClearColor(aColour_[0], aColour_[1], aColour_[2], aColour_[3]);
}

ScopedProgram::ScopedProgram()
{
    glGetIntegerv(GL_CURRENT_PROGRAM, &nProgram_);
}

ScopedProgram::~ScopedProgram()
{
    glUseProgram(static_cast<GLuint>(nProgram_));
}

ScopedUnitBind::ScopedUnitBind(unsigned unit, GLenum target, GLuint name)
    : nUnit_(unit)
    , nTarget_(target)
{
    // Refused here, before the unit is switched and before BindingOf is asked for the target's
    // binding query.
    if (!isTextureTarget(target))
        raise<ParameterException>(kUnit, __LINE__, "ScopedUnitBind: not a texture target: " + TokenName(target));
    // Both the query and the bind below act on the active unit, so this must come first; it also
    // throws for a unit the device lacks, before anything is bound.
    const ScopedActiveUnit active(unit);
    GLint previous = 0;
    glGetIntegerv(Object::BindingOf(target), &previous);
    nPrevious_ = static_cast<GLuint>(previous);
    glBindTexture(target, name);
}

ScopedUnitBind::~ScopedUnitBind()
{
    // The unit was checked against the device's when the guard was made.
    const ScopedActiveUnit active(nUnit_);
    glBindTexture(nTarget_, nPrevious_);
}

ScopedPackParameters::ScopedPackParameters(GLint rowLength, GLint alignment)
{
    // Ties the header's array size to the table, since the loops index both with the same counter.
    static_assert(std::size(kPackParameters) == kParameters);
    if (rowLength < 0)
        raise<ParameterException>(
            kUnit, __LINE__, "ScopedPackParameters: row length " + std::to_string(rowLength) + " is negative");
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8)
        raise<ParameterException>(
            kUnit, __LINE__, "ScopedPackParameters: alignment " + std::to_string(alignment) + " is not 1, 2, 4 or 8");
    // All values are saved before the first is set, and only after both arguments have passed, so
    // a throw leaves the pack state as it was.
    for (std::size_t i = 0; i < kParameters; ++i)
        glGetIntegerv(kPackParameters[i], &aSaved_[i]);
    // Must follow the order of kPackParameters: a row length of 640 and alignment 4 give 640, 4,
    // then four zeros for skips and image height, and GL_FALSE twice.
    const GLint wanted[kParameters] = { rowLength, alignment, 0, 0, 0, 0, GL_FALSE, GL_FALSE };
    for (std::size_t i = 0; i < kParameters; ++i)
        glPixelStorei(kPackParameters[i], wanted[i]);
}

ScopedPackParameters::~ScopedPackParameters()
{
    for (std::size_t i = 0; i < kParameters; ++i)
        glPixelStorei(kPackParameters[i], aSaved_[i]);
}

ScopedClampReadColor::ScopedClampReadColor(GLenum clamp)
{
    // Read before the set below, which would otherwise overwrite the value to restore.
    glGetIntegerv(GL_CLAMP_READ_COLOR, &nClamp_);
    glClampColor(GL_CLAMP_READ_COLOR, clamp);
}

ScopedClampReadColor::~ScopedClampReadColor()
{
    glClampColor(GL_CLAMP_READ_COLOR, static_cast<GLenum>(nClamp_));
}

ScopedTexCoord0::ScopedTexCoord0()
{
    // The query returns the active unit's coordinates, so unit 0 is selected for it; the caller's
    // unit is back when the constructor ends.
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
