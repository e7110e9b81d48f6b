#pragma once

#include "ogl/GL.h"
#include "ogl/OGLExport.h"

#include <cstddef>

namespace VLK {
namespace OGL {

// Scope guards over single pieces of the current context's state. Each reads
// its piece at construction (and may set it), and puts the reading back at
// scope end, also when the scope is left by an exception. None of them uses
// GL's attribute or matrix stacks: they work whatever the caller left on those
// stacks, a full stack included, and leave the stacks' depths alone. Construct
// and destroy a guard with the same context current; the destructors make GL
// calls only and never throw. Nest them like the state they guard: the last
// one made is the first one to restore.

// Keeps the matrix of one matrix mode (GL_PROJECTION, GL_MODELVIEW, or the
// texture matrix of the active unit) by value. The constructor makes `mode`
// the current matrix mode, so the caller can load its own matrix at once; the
// destructor loads the saved matrix back into `mode`, which it leaves as the
// current matrix mode (a ScopedMatrixMode made first gives the caller's back).
class VLK_OGL_API ScopedMatrix {
public:
    explicit ScopedMatrix(GLenum mode);
    ~ScopedMatrix();
    ScopedMatrix(const ScopedMatrix&) = delete;
    ScopedMatrix& operator=(const ScopedMatrix&) = delete;

private:
    GLenum nMode_;
    GLfloat aMatrix_[16] = {};
};

// Keeps the current matrix mode.
class VLK_OGL_API ScopedMatrixMode {
public:
    ScopedMatrixMode();
    ~ScopedMatrixMode();
    ScopedMatrixMode(const ScopedMatrixMode&) = delete;
    ScopedMatrixMode& operator=(const ScopedMatrixMode&) = delete;

private:
    GLint nMode_ = GL_MODELVIEW;
};

// Keeps one glEnable capability and sets it to `enabled` for the scope. The
// texture targets (GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE, ...) are enabled per
// texture unit: give the unit, and the guard acts on that unit without
// changing the active one.
class VLK_OGL_API ScopedCapability {
public:
    ScopedCapability(GLenum capability, bool enabled);
    ScopedCapability(GLenum capability, bool enabled, unsigned unit);
    ~ScopedCapability();
    ScopedCapability(const ScopedCapability&) = delete;
    ScopedCapability& operator=(const ScopedCapability&) = delete;

private:
    static constexpr unsigned kActiveUnit = ~0u;

    void set(bool enabled) const;

    GLenum nCapability_;
    unsigned nUnit_;
    bool bWasEnabled_;
};

// Keeps the draw and the read frame-buffer bindings.
class VLK_OGL_API ScopedFramebufferRestore {
public:
    ScopedFramebufferRestore();
    ~ScopedFramebufferRestore();
    ScopedFramebufferRestore(const ScopedFramebufferRestore&) = delete;
    ScopedFramebufferRestore& operator=(const ScopedFramebufferRestore&) = delete;

private:
    GLint nDraw_ = 0;
    GLint nRead_ = 0;
};

// Keeps the viewport.
class VLK_OGL_API ScopedViewport {
public:
    ScopedViewport();
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint aViewport_[4] = {};
};

// Keeps the clear colour (glClearColor).
class VLK_OGL_API ScopedClearColor {
public:
    ScopedClearColor();
    ~ScopedClearColor();
    ScopedClearColor(const ScopedClearColor&) = delete;
    ScopedClearColor& operator=(const ScopedClearColor&) = delete;

private:
    GLfloat aColour_[4] = {};
};

// Keeps the program in use (glUseProgram; 0 for the fixed-function pipeline).
class VLK_OGL_API ScopedProgram {
public:
    ScopedProgram();
    ~ScopedProgram();
    ScopedProgram(const ScopedProgram&) = delete;
    ScopedProgram& operator=(const ScopedProgram&) = delete;

private:
    GLint nProgram_ = 0;
};

// Binds `name` (0: none) to the texture target `target` of texture unit
// `unit` for the scope, and binds the unit's previous name there again at
// scope end. The active unit is the caller's before, during and after: the
// guard selects `unit` only around its own binds. A target other than
// GL_TEXTURE_1D, _2D, _3D or _RECTANGLE, or a unit the device lacks (see
// ScopedActiveUnit), throws ParameterException and binds nothing.
class VLK_OGL_API ScopedUnitBind {
public:
    ScopedUnitBind(unsigned unit, GLenum target, GLuint name);
    ~ScopedUnitBind();
    ScopedUnitBind(const ScopedUnitBind&) = delete;
    ScopedUnitBind& operator=(const ScopedUnitBind&) = delete;

private:
    unsigned nUnit_;
    GLenum nTarget_;
    GLuint nPrevious_ = 0;
};

// Keeps the whole pixel-pack state (the glPixelStorei GL_PACK_* parameters)
// and sets it completely for a transfer into client memory or a pack buffer,
// so nothing the caller left there reaches the transfer: rows `rowLength`
// pixels apart (0: as wide as the transfer), rows aligned to `alignment`
// bytes, no skipped pixels, rows or images, no byte swapping, least
// significant bit last. The pack buffer binding is ScopedBind's. A negative
// row length or an alignment other than 1, 2, 4 or 8 throws
// ParameterException and changes nothing.
class VLK_OGL_API ScopedPackParameters {
public:
    explicit ScopedPackParameters(GLint rowLength, GLint alignment = 1);
    ~ScopedPackParameters();
    ScopedPackParameters(const ScopedPackParameters&) = delete;
    ScopedPackParameters& operator=(const ScopedPackParameters&) = delete;

private:
    static constexpr std::size_t kParameters = 8;

    GLint aSaved_[kParameters] = {};
};

// Keeps the clamping of colours read back (GL_CLAMP_READ_COLOR) and sets it
// to `clamp` (GL_TRUE, GL_FALSE or GL_FIXED_ONLY) for the scope.
class VLK_OGL_API ScopedClampReadColor {
public:
    explicit ScopedClampReadColor(GLenum clamp);
    ~ScopedClampReadColor();
    ScopedClampReadColor(const ScopedClampReadColor&) = delete;
    ScopedClampReadColor& operator=(const ScopedClampReadColor&) = delete;

private:
    GLint nClamp_ = GL_FIXED_ONLY;
};

// Keeps the current texture coordinates of texture unit 0, the ones glTexCoord
// sets (immediate-mode drawing changes them).
class VLK_OGL_API ScopedTexCoord0 {
public:
    ScopedTexCoord0();
    ~ScopedTexCoord0();
    ScopedTexCoord0(const ScopedTexCoord0&) = delete;
    ScopedTexCoord0& operator=(const ScopedTexCoord0&) = delete;

private:
    GLfloat aCoordinates_[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
};

} // namespace OGL
} // namespace VLK
