/*
 * Selects texture units for a scope by tracking two values: the unit found at construction and the
 * one this guard last selected. activate() checks a new unit against the device before switching,
 * and the destructor switches back only if the two values differ.
 */
#include "ogl/ScopedActiveUnit.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"

#include <sstream>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/ScopedActiveUnit";

GLenum activeUnit()
{
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return static_cast<GLenum>(active);
}

// GL_TEXTURE0 + unit names a unit only below the device's combined count;
// beyond it glActiveTexture leaves GL_INVALID_ENUM and keeps the active unit.
void requireUnitOfDevice(unsigned unit)
{
    const unsigned units = ScopedActiveUnit::DeviceUnits();
    if (unit < units)
        return;
    std::ostringstream message;
    message << "ScopedActiveUnit: unit " << unit << " is not below the device's " << units
            << " texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)";
    raise<ParameterException>(kUnit, __LINE__, message.str());
}

void makeActive(GLenum unit)
{
    ExtensionManager::Instance()->table().glActiveTexture(unit);
}

} // namespace

// A query that writes nothing leaves 0, and then requireUnitOfDevice refuses every unit.
unsigned ScopedActiveUnit::DeviceUnits()
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    return units > 0 ? static_cast<unsigned>(units) : 0;
}

ScopedActiveUnit::ScopedActiveUnit()
    : nPrevious_(activeUnit())
    , nActive_(nPrevious_)
{
}

// The delegated constructor has completed the object, so if activate() throws, the destructor
// still runs; both values are equal then and it makes no GL call.
ScopedActiveUnit::ScopedActiveUnit(unsigned unit)
    : ScopedActiveUnit()
{
    activate(unit);
}

ScopedActiveUnit::~ScopedActiveUnit() noexcept
{
    // This compares the guard's own record, not GL's state, so code in the scope that switches
    // units by other means must switch back itself.
    if (nActive_ != nPrevious_)
        makeActive(nPrevious_);
}

void ScopedActiveUnit::activate(unsigned unit)
{
    const GLenum wanted = GL_TEXTURE0 + unit;
    if (wanted == nActive_)
        return;
    requireUnitOfDevice(unit);
    makeActive(wanted);
    // Recorded only after the check has passed, so a refused unit leaves the record matching GL.
    nActive_ = wanted;
}

} // namespace OGL
} // namespace VLK
