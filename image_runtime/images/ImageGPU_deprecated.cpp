#include "core/Exceptions.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedActiveUnit.h"

namespace VLK {

namespace {

using namespace FailureTexts::ImageGPU_deprecatedUnit;

// A unit of -1 (as unsigned) means "the active unit, whichever it is".
constexpr unsigned kActiveUnit = static_cast<unsigned>(-1);

void selectUnit(unsigned unit)
{
    if (unit != kActiveUnit)
        OGL::ExtensionManager::Instance()->table().glActiveTexture(GL_TEXTURE0 + unit);
}

} // namespace

void ImageGPU::bind_DEPRECATED_2_0(unsigned unit) const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::bind_DEPRECATED_2_0");
    selectUnit(unit);
    glBindTexture(texture.target(), texture.objectID());
}

void ImageGPU::enable_DEPRECATED_2_0(unsigned unit) const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::enable_DEPRECATED_2_0");
    selectUnit(unit);
    glEnable(texture.target());
    glBindTexture(texture.target(), texture.objectID());
}

void ImageGPU::disable_DEPRECATED_2_0(unsigned unit) const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::disable_DEPRECATED_2_0");
    OGL::ScopedActiveUnit restoreUnit;
    if (unit != kActiveUnit)
        restoreUnit.activate(unit);
    GLint enabled = 0;
    glGetIntegerv(texture.target(), &enabled);
    if (!texture.isBound() || enabled == 0)
        raise<InternalException>(kUnit, kDisableNotEnabled.line, kDisableNotEnabled.text);
    glBindTexture(texture.target(), 0);
    glDisable(texture.target());
}

void ImageGPU::unbind_DEPRECATED_2_0() const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::unbind_DEPRECATED_2_0");
    if (!texture.isBound())
        raise<InternalException>(kUnit, kUnbindNotBound.line, kUnbindNotBound.text);
    glBindTexture(texture.target(), 0);
}

void ImageGPU::setEnvironment_DEPRECATED_2_0(unsigned mode) const
{
    requireUsableHere(kUnit, "ImageGPU::setEnvironment_DEPRECATED_2_0");
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
}

} // namespace VLK
