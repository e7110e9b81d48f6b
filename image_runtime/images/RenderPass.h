#pragma once

#include "image_runtime/ImageRuntimeExport.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "image_runtime/images/ImageGPU.h"
#include "ogl/FrameBuffer.h"
#include "ogl/GL.h"
#include "ogl/Program.h"
#include "ogl/ScopedState.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>

namespace VLK {

// A source image of a pass and the texture unit its texture is bound to.
struct VLK_IMAGE_RUNTIME_API RenderSource {
    unsigned nUnit;
    const ImageGPU* pImage;
};

// One full-image pass of a GLSL kernel into a target ImageGPU, as a scope:
// the constructor sets the state up, draw() draws, the destructor puts back
// every piece of state the pass changed, also when the scope is left by an
// exception. Set up: the target attached to a frame buffer of the current
// context and bound for drawing and reading, the viewport over the target's
// own size (not its texture's), the program in use, each source's texture bound
// to its unit's 2D target, identity projection and model-view matrices, and
// blending, depth, stencil, scissor, alpha tests and face culling off. draw()
// covers the viewport with one quad: vertices (-1, -1) to (1, 1), texture
// coordinates (0, 0) to (1, 1) on unit 0, so gl_FragCoord.xy - 0.5 is the
// target's texel. The images' recorded units (boundTexUnit) are not touched.
// Nothing is pushed on GL's attribute or matrix stacks: the pass works with
// the caller's stacks full and leaves their entries alone.
//
// Throws ParameterException when the target is also a source, has no texture,
// or a source has none; InternalException when the target cannot be rendered
// to (frame buffer incomplete) or when the current context does not share the
// target's, a source's or the program's objects. Nothing is changed then.
class VLK_IMAGE_RUNTIME_API RenderPass {
public:
    RenderPass(ImageGPU& target, ShaderProgramProxyOGLAutoLock& lock, std::initializer_list<RenderSource> sources);
    ~RenderPass();
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // The program, in use for the pass: set uniforms on it before draw().
    OGL::Program& program() const { return *pProgram_; }
    void draw() const;

private:
    static constexpr unsigned kMaxSources = 16;
    // Blending, depth, stencil, scissor, alpha tests and face culling.
    static constexpr std::size_t kDisabledCapabilities = 6;

    OGL::Program* pProgram_;
    OGL::FrameBuffer oFrameBuffer_;
    // Declared after the frame buffer: the caller's bindings come back before it is deleted.
    std::optional<OGL::ScopedFrameBufferBinding> oBinding_;
    // The state the pass sets up, each piece kept by value and put back in
    // reverse order of these members (so a unit named twice gets its first
    // saved binding), also when the constructor throws half-way.
    std::optional<OGL::ScopedTexCoord0> oTexCoord_;
    std::optional<OGL::ScopedCapability> aDisabled_[kDisabledCapabilities];
    std::optional<OGL::ScopedUnitBind> aSources_[kMaxSources];
    std::optional<OGL::ScopedMatrixMode> oMatrixMode_;
    std::optional<OGL::ScopedMatrix> oProjection_;
    std::optional<OGL::ScopedMatrix> oModelView_;
    std::optional<OGL::ScopedProgram> oProgramInUse_;
};

// One pass of the locked program into `target`, reading `sources`; restores
// every piece of state it changed (see RenderPass).
VLK_IMAGE_RUNTIME_API void renderTo(
    ImageGPU& target, ShaderProgramProxyOGLAutoLock& lock, std::initializer_list<RenderSource> sources);

// The same, calling setUniforms(program) with the program in use right before
// the draw.
template <class SetUniforms>
void renderTo(ImageGPU& target, ShaderProgramProxyOGLAutoLock& lock, std::initializer_list<RenderSource> sources,
    SetUniforms&& setUniforms)
{
    RenderPass pass(target, lock, sources);
    std::forward<SetUniforms>(setUniforms)(pass.program());
    pass.draw();
}

} // namespace VLK
