#include "ogl/ScopedActiveUnit.h"

#include "core/Exceptions.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace VLK {
namespace OGL {
namespace {

using ScopedActiveUnitTest = VLKTest::GLFixture;

GLenum activeUnit()
{
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    return static_cast<GLenum>(active);
}

GLint deviceUnits()
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    return units;
}

TEST_F(ScopedActiveUnitTest, SelectsAUnitForItsScopeAndGivesThePreviousOneBack)
{
    glActiveTexture(GL_TEXTURE3);
    {
        ScopedActiveUnit select(5);
        EXPECT_EQ(activeUnit(), GL_TEXTURE5);
        select.activate(static_cast<unsigned>(deviceUnits() - 1));
        EXPECT_EQ(activeUnit(), GL_TEXTURE0 + static_cast<GLenum>(deviceUnits() - 1));
    }
    EXPECT_EQ(activeUnit(), GL_TEXTURE3);
    glActiveTexture(GL_TEXTURE0);
}

// A unit the device lacks is refused before glActiveTexture sees it (the
// fixture fails the test on the GL_INVALID_ENUM GL would raise), and the active
// unit stays the caller's, also for activate() inside a scope.
TEST_F(ScopedActiveUnitTest, RefusesAUnitTheDeviceLacks)
{
    const auto units = static_cast<unsigned>(deviceUnits());
    const std::string limit = " is not below the device's " + std::to_string(units)
        + " texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)";
    glActiveTexture(GL_TEXTURE2);
    for (unsigned unit : { units, 100000u, 0xFFFFFFFFu }) {
        SCOPED_TRACE(unit);
        VLKTest::expectThrow<ParameterException>([&] { ScopedActiveUnit select(unit); }, "ogl/ScopedActiveUnit",
            "ScopedActiveUnit: unit " + std::to_string(unit) + limit);
        EXPECT_EQ(activeUnit(), GL_TEXTURE2);
        {
            ScopedActiveUnit select(1);
            VLKTest::expectThrow<ParameterException>([&] { select.activate(unit); }, "ogl/ScopedActiveUnit",
                "ScopedActiveUnit: unit " + std::to_string(unit) + limit);
            EXPECT_EQ(activeUnit(), GL_TEXTURE1);
        }
        EXPECT_EQ(activeUnit(), GL_TEXTURE2);
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace
} // namespace OGL
} // namespace VLK
