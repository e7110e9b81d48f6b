#pragma once

#include "ogl/GL.h"
#include "ogl/OGLExport.h"

namespace VLK {
namespace OGL {

// Keeps the active texture unit of the current context for a scope: the unit
// that was active at construction is active again at scope end, also when the
// scope is left by an exception. Within the scope, activate() selects another
// unit. GL is called only when the active unit really changes.
class VLK_OGL_API ScopedActiveUnit {
public:
    // Remembers the active unit and leaves it active.
    ScopedActiveUnit();
    // Remembers the active unit and makes unit `unit` (0 for GL_TEXTURE0) active.
    // A unit not below the device's GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS throws
    // ParameterException before any unit is selected (also from activate()).
    explicit ScopedActiveUnit(unsigned unit);
    ~ScopedActiveUnit() noexcept;
    ScopedActiveUnit(const ScopedActiveUnit&) = delete;
    ScopedActiveUnit& operator=(const ScopedActiveUnit&) = delete;

    void activate(unsigned unit);

    // Units of the current context's device: GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS,
    // the bound below which GL_TEXTURE0 + unit names a unit.
    static unsigned DeviceUnits();

private:
    GLenum nPrevious_;
    GLenum nActive_;
};

} // namespace OGL
} // namespace VLK
