/*
 * Keeps one static table of unit objects, handed out by index, whose operations issue GL calls
 * with their unit active. An object holds its number and no GL state, so the same table serves
 * whichever context is current. The GL calls are passed as lambdas to onUnit, which brackets them
 * with the switch of unit.
 */
#include "ogl/TextureUnit.h"

#include "core/Exceptions.h"
#include "ogl/ScopedActiveUnit.h"
#include "ogl/Texture2D.h"
#include "ogl/TextureRECT.h"

#include <array>
#include <utility>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/TextureUnit";

// Expands the indices into constructor calls, as TextureUnit has no default constructor: a count
// of 3 gives TextureUnit(0), TextureUnit(1), TextureUnit(2).
template <std::size_t... I> constexpr auto makeUnits(std::index_sequence<I...>)
{
    return std::array<TextureUnit, sizeof...(I)> { TextureUnit(I)... };
}

std::array<TextureUnit, TextureUnit::kUnitCount> gUnits
    = makeUnits(std::make_index_sequence<TextureUnit::kUnitCount>());

// Indexed by the Environment value, so the order must follow the enum: ENVIRONMENT_REPLACE is 3
// and picks GL_REPLACE.
constexpr GLenum kEnvironments[] = { GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE, GL_ADD, GL_COMBINE };

} // namespace

TextureUnit* TextureUnit::Unit(unsigned n)
{
    if (n >= kUnitCount)
        raise<ParameterException>(kUnit, __LINE__,
            "TextureUnit::Unit: unit " + std::to_string(n) + " is not below " + std::to_string(kUnitCount));
    return &gUnits[n];
}

template <class F> void TextureUnit::onUnit(F&& action) const
{
    // Has to be a named object: a temporary would end, and restore the old unit, before `action`
    // runs.
    const ScopedActiveUnit select(nUnit_);
    action();
}

void TextureUnit::bind(const Texture2D* texture) const
{
    // A null texture unbinds the target by binding name 0.
    onUnit([&] { glBindTexture(GL_TEXTURE_2D, texture ? texture->objectID() : 0); });
}

void TextureUnit::bind(const TextureRECT* texture) const
{
    onUnit([&] { glBindTexture(GL_TEXTURE_RECTANGLE, texture ? texture->objectID() : 0); });
}

void TextureUnit::bind2DDefault() const
{
    onUnit([] { glBindTexture(GL_TEXTURE_2D, 0); });
}

void TextureUnit::enable2D() const
{
    onUnit([] { glEnable(GL_TEXTURE_2D); });
}

void TextureUnit::disable2D() const
{
    onUnit([] { glDisable(GL_TEXTURE_2D); });
}

void TextureUnit::enableRECT() const
{
    onUnit([] { glEnable(GL_TEXTURE_RECTANGLE); });
}

void TextureUnit::disableRECT() const
{
    onUnit([] { glDisable(GL_TEXTURE_RECTANGLE); });
}

GLenum TextureUnit::Environment2GL(Environment environment)
{
    int index = static_cast<int>(environment);
    if (index < 0 || index >= static_cast<int>(std::size(kEnvironments)))
        raise<ParameterException>(kUnit, __LINE__, "Invalid texture environment " + std::to_string(index));
    return kEnvironments[index];
}

void TextureUnit::setEnv(Environment environment) const
{
    // Translated before the unit is switched, so an invalid value throws with no GL state touched.
    const GLint mode = static_cast<GLint>(Environment2GL(environment));
    onUnit([&] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode); });
}

} // namespace OGL
} // namespace VLK
