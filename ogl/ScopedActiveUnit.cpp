#include "ogl/ScopedActiveUnit.h"

#include "ogl/ExtensionManager.h"

namespace VLK {
namespace OGL {

namespace {

GLenum activeUnit()
{
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return static_cast<GLenum>(active);
}

void makeActive(GLenum unit)
{
    ExtensionManager::Instance()->table().glActiveTexture(unit);
}

} // namespace

ScopedActiveUnit::ScopedActiveUnit()
    : nPrevious_(activeUnit())
    , nActive_(nPrevious_)
{
}

ScopedActiveUnit::ScopedActiveUnit(unsigned unit)
    : ScopedActiveUnit()
{
    activate(unit);
}

ScopedActiveUnit::~ScopedActiveUnit() noexcept
{
    if (nActive_ != nPrevious_)
        makeActive(nPrevious_);
}

void ScopedActiveUnit::activate(unsigned unit)
{
    const GLenum wanted = GL_TEXTURE0 + unit;
    if (wanted == nActive_)
        return;
    makeActive(wanted);
    nActive_ = wanted;
}

} // namespace OGL
} // namespace VLK
