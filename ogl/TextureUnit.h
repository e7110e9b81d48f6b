#pragma once

#include "ogl/GL.h"
#include "ogl/OGLExport.h"

namespace VLK {
namespace OGL {

class Texture2D;
class TextureRECT;

// One fixed-function texture unit of the current context. Each operation
// selects the unit, acts on it and makes the previously active unit active
// again, so the active unit is never changed behind the caller's back.
class VLK_OGL_API TextureUnit {
public:
    // Texture environment modes: those of OpenGL 1.1 in its order, then ADD and COMBINE.
    enum Environment {
        ENVIRONMENT_MODULATE = 0,
        ENVIRONMENT_DECAL = 1,
        ENVIRONMENT_BLEND = 2,
        ENVIRONMENT_REPLACE = 3,
        ENVIRONMENT_ADD = 4,
        ENVIRONMENT_COMBINE = 5,
    };
    static constexpr unsigned kUnitCount = 32;

    // Unit n (0 to kUnitCount - 1); throws ParameterException otherwise.
    static TextureUnit* Unit(unsigned n);

    unsigned index() const { return nUnit_; }

    void bind(const Texture2D* texture) const;
    void bind(const TextureRECT* texture) const;
    // Binds texture 0 to the 2D target of the unit.
    void bind2DDefault() const;
    void enable2D() const;
    void disable2D() const;
    void enableRECT() const;
    void disableRECT() const;
    void setEnv(Environment environment) const;

    static GLenum Environment2GL(Environment environment);

    constexpr explicit TextureUnit(unsigned n)
        : nUnit_(n)
    {
    }

private:
    // Runs `action` with this unit active (through ScopedActiveUnit).
    template <class F> void onUnit(F&& action) const;

    unsigned nUnit_;
};

} // namespace OGL
} // namespace VLK
