#pragma once

#include "ogl/GL.h"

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
class ScopedMatrix {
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
class ScopedMatrixMode {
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
class ScopedCapability {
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
class ScopedFramebufferRestore {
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
class ScopedViewport {
public:
    ScopedViewport();
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint aViewport_[4] = {};
};

// Keeps the current texture coordinates of texture unit 0, the ones glTexCoord
// sets (immediate-mode drawing changes them).
class ScopedTexCoord0 {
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
