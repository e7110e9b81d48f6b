/*
 * Checks that operations on a TextureUnit reach their own unit and leave unit 0 active. The
 * fixture test sets bindings, enables and environment mode through unit 2, reads them back from GL
 * with onUnit, then reverts them and reads again. The second test compares the environment mapping
 * with GL's constants and probes both sides of the index limit.
 */
#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Texture2D.h"
#include "ogl/TextureRECT.h"
#include "ogl/TextureUnit.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

namespace VLK {
namespace OGL {
namespace {

class TextureUnitTest : public VLKTest::GLFixture {
protected:
    // Reads state of `unit` and makes unit 0 active again.
    GLint onUnit(unsigned unit, GLenum name)
    {
        const FunctionTable& gl = ExtensionManager::Instance()->table();
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        GLint value = 0;
        // The environment mode is texture environment state, which glGetIntegerv does not return,
        // so it needs its own query.
        if (name == GL_TEXTURE_ENV_MODE)
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
        else
            glGetIntegerv(name, &value);
        gl.glActiveTexture(GL_TEXTURE0);
        return value;
    }
};

TEST_F(TextureUnitTest, ActsOnItsUnitAndLeavesTheActiveUnit)
{
    Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 2, 2, false, nullptr);
    TextureRECT rect(Texture::INTERNAL_FORMAT_RGBA8, 3, 3, nullptr);
    TextureUnit* unit = TextureUnit::Unit(2);
    EXPECT_EQ(unit->index(), 2u);
    unit->bind(&texture);
    unit->bind(&rect);
    unit->enable2D();
    unit->enableRECT();
    unit->setEnv(TextureUnit::ENVIRONMENT_REPLACE);

    // This must come before the first onUnit call, which activates unit 0 itself and would hide a
    // unit left active by the calls above.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // This also fails if constructing the 2D texture leaves it bound on unit 0.
    EXPECT_EQ(onUnit(0, GL_TEXTURE_BINDING_2D), 0) << "unit 0 untouched";
    EXPECT_EQ(onUnit(0, GL_TEXTURE_2D), GL_FALSE);
    // The 2D and rectangle targets have separate binding points, so both textures stay bound on
    // unit 2 together.
    EXPECT_EQ(static_cast<GLuint>(onUnit(2, GL_TEXTURE_BINDING_2D)), texture.objectID());
    EXPECT_EQ(static_cast<GLuint>(onUnit(2, GL_TEXTURE_BINDING_RECTANGLE)), rect.objectID());
    EXPECT_EQ(onUnit(2, GL_TEXTURE_2D), GL_TRUE);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_RECTANGLE), GL_TRUE);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_ENV_MODE), GL_REPLACE);

    unit->bind2DDefault();
    unit->disable2D();
    unit->disableRECT();
    unit->setEnv(TextureUnit::ENVIRONMENT_MODULATE);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_2D), GL_FALSE);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_RECTANGLE), GL_FALSE);
    EXPECT_EQ(onUnit(2, GL_TEXTURE_ENV_MODE), GL_MODULATE);
    unit->bind(static_cast<const TextureRECT*>(nullptr));
}

TEST(TextureUnitValues, EnvironmentsAndRange)
{
    const struct {
        TextureUnit::Environment environment;
        GLenum gl;
    } kCases[] = { { TextureUnit::ENVIRONMENT_MODULATE, GL_MODULATE }, { TextureUnit::ENVIRONMENT_DECAL, GL_DECAL },
        { TextureUnit::ENVIRONMENT_BLEND, GL_BLEND }, { TextureUnit::ENVIRONMENT_REPLACE, GL_REPLACE },
        { TextureUnit::ENVIRONMENT_ADD, GL_ADD }, { TextureUnit::ENVIRONMENT_COMBINE, GL_COMBINE } };
    for (const auto& c : kCases)
        EXPECT_EQ(TextureUnit::Environment2GL(c.environment), c.gl);
    // The message expected below puts kUnitCount at 32, so index 31 is the last accepted and 32
    // the first rejected.
    EXPECT_EQ(TextureUnit::Unit(TextureUnit::kUnitCount - 1)->index(), TextureUnit::kUnitCount - 1);
    VLKTest::expectThrow<ParameterException>([] { TextureUnit::Unit(TextureUnit::kUnitCount); }, "ogl/TextureUnit",
        "TextureUnit::Unit: unit 32 is not below 32");
}

} // namespace
} // namespace OGL
} // namespace VLK
