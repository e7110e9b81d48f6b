/*
 * Drives fixed-function texturing with the image's texture on a chosen texture unit. Each method
 * first has the image checked for use, so a refused image changes no binding or unit here. Binding
 * and enabling go through selectUnit, which leaves the chosen unit active afterwards; unbinding
 * and setting the environment mode act on whichever unit is active at the time.
 */
#include "core/Exceptions.h"
#include "image_runtime/images/ImageGPU.h"
#include "image_runtime/internal/FailureTexts.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedActiveUnit.h"

#include <sstream>

namespace VLK {

namespace {

using namespace FailureTexts::ImageGPU_deprecatedUnit;

// A unit of -1 (as unsigned) means "the active unit, whichever it is".
constexpr unsigned kActiveUnit = static_cast<unsigned>(-1);

// Refuses a unit the device lacks before glActiveTexture would leave
// GL_INVALID_ENUM and the active unit as it was.
void selectUnit(unsigned unit, const char* operation)
{
    if (unit == kActiveUnit)
        return;
    const unsigned units = OGL::ScopedActiveUnit::DeviceUnits();
    // Units count from 0: on a device with 32 units, 31 passes and 32 is refused.
    if (unit >= units) {
        std::ostringstream message;
        message << operation << ": unit " << unit << " is not below the device's " << units
                << " texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)";
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    OGL::ExtensionManager::Instance()->table().glActiveTexture(GL_TEXTURE0 + unit);
}

} // namespace

void ImageGPU::bind_DEPRECATED_2_0(unsigned unit) const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::bind_DEPRECATED_2_0");
    selectUnit(unit, "ImageGPU::bind_DEPRECATED_2_0");
    glBindTexture(texture.target(), texture.objectID());
}

void ImageGPU::enable_DEPRECATED_2_0(unsigned unit) const
{
    const OGL::Texture2D& texture = requireUsableTexture(kUnit, "ImageGPU::enable_DEPRECATED_2_0");
    selectUnit(unit, "ImageGPU::enable_DEPRECATED_2_0");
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
    // Given a texture target as its name, glGetIntegerv tells whether texturing for that target is
    // enabled on the active unit, so the query has to follow the unit switch.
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

// The mode is state of the active texture unit, not of this image's texture, so it applies to
// whatever is bound there.
void ImageGPU::setEnvironment_DEPRECATED_2_0(unsigned mode) const
{
    requireUsableHere(kUnit, "ImageGPU::setEnvironment_DEPRECATED_2_0");
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
}

} // namespace VLK
