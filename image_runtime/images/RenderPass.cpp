#include "image_runtime/images/RenderPass.h"

#include "core/Exceptions.h"
#include "ogl/TextureUnit.h"

#include <iterator>

namespace VLK {

namespace {

constexpr const char* kUnit = "image_runtime/images/RenderPass";

// The enables a pass switches off for its draw.
constexpr GLenum kPassDisables[]
    = { GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_CULL_FACE };

// Checks everything before the first GL state is touched. Every texture must
// be one the current context shares: elsewhere its name names another texture.
void checkImages(const ImageGPU& target, std::initializer_list<RenderSource> sources, unsigned maxSources)
{
    if (target.texture() == nullptr)
        raise<ParameterException>(kUnit, __LINE__, "The target image holds no texture");
    if (sources.size() > maxSources)
        raise<ParameterException>(kUnit, __LINE__, "More than 16 source images");
    for (const RenderSource& source : sources) {
        if (source.pImage == nullptr || source.pImage->texture() == nullptr)
            raise<ParameterException>(kUnit, __LINE__, "A source image holds no texture");
        if (source.pImage == &target || source.pImage->texture() == target.texture())
            raise<ParameterException>(kUnit, __LINE__, "The target image is also a source");
        if (source.nUnit >= OGL::TextureUnit::kUnitCount)
            raise<ParameterException>(kUnit, __LINE__, "Texture unit out of range");
    }
    target.texture()->requireUsableInCurrentContext(kUnit, __LINE__, "RenderPass");
    for (const RenderSource& source : sources)
        source.pImage->texture()->requireUsableInCurrentContext(kUnit, __LINE__, "RenderPass");
}

} // namespace

RenderPass::RenderPass(
    ImageGPU& target, ShaderProgramProxyOGLAutoLock& lock, std::initializer_list<RenderSource> sources)
    : pProgram_(lock.getProgram())
{
    checkImages(target, sources, kMaxSources);
    if (pProgram_ == nullptr)
        raise<ParameterException>(kUnit, __LINE__, "The lock holds no program");
    pProgram_->requireUsableInCurrentContext(kUnit, __LINE__, "RenderPass");
    oFrameBuffer_.attach(target);
    // Checks completeness first; binds for drawing and reading with the
    // viewport over the target's own size, and puts both back at the end.
    oBinding_.emplace(oFrameBuffer_);

    // The texture coordinates draw() sets, and the enables.
    oTexCoord_.emplace();
    static_assert(std::size(kPassDisables) == kDisabledCapabilities);
    for (std::size_t i = 0; i < std::size(kPassDisables); ++i)
        aDisabled_[i].emplace(kPassDisables[i], false);

    std::size_t bound = 0;
    for (const RenderSource& source : sources)
        aSources_[bound++].emplace(source.nUnit, GL_TEXTURE_2D, source.pImage->texture()->objectID());

    oMatrixMode_.emplace();
    oProjection_.emplace(GL_PROJECTION);
    glLoadIdentity();
    oModelView_.emplace(GL_MODELVIEW);
    glLoadIdentity();

    oProgramInUse_.emplace();
    pProgram_->enable();
}

RenderPass::~RenderPass() = default;

void RenderPass::draw() const
{
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

void renderTo(ImageGPU& target, ShaderProgramProxyOGLAutoLock& lock, std::initializer_list<RenderSource> sources)
{
    RenderPass pass(target, lock, sources);
    pass.draw();
}

} // namespace VLK
