/*
 * Checks that applying PixelUnpackParameters overwrites unpack state left by earlier code, and
 * that TokenName turns GL constants into readable text.
 */
#include "ogl/PixelUnpackParameters.h"
#include "ogl/TokenName.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

namespace VLK {
namespace OGL {
namespace {

class PixelUnpackParametersTest : public VLKTest::GLFixture { };

GLint unpack(GLenum name)
{
    // -1 matches none of the expected values, so a failed query shows up.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

TEST_F(PixelUnpackParametersTest, ApplySetsTheWholeUnpackState)
{
    // Each value differs from the one expected after apply(), so a parameter that apply() skipped
    // would be noticed. Alignment must become 1, which is not GL's default of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 3);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 7);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
    PixelUnpackParameters params;
    params.setRowLength(640);
    params.apply();
    EXPECT_EQ(unpack(GL_UNPACK_ROW_LENGTH), 640);
    EXPECT_EQ(unpack(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(unpack(GL_UNPACK_SKIP_ROWS), 0);
    EXPECT_EQ(unpack(GL_UNPACK_SKIP_PIXELS), 0);
    EXPECT_EQ(unpack(GL_UNPACK_IMAGE_HEIGHT), 0);
    EXPECT_EQ(unpack(GL_UNPACK_SWAP_BYTES), GL_FALSE);

    PixelUnpackParameters().apply();
    EXPECT_EQ(unpack(GL_UNPACK_ROW_LENGTH), 0) << "0: packed rows";
}

TEST(TokenNameTest, KnownTokensByNameOthersInHex)
{
    EXPECT_EQ(TokenName(GL_RGBA8), "GL_RGBA8");
    EXPECT_EQ(TokenName(GL_UNSIGNED_INT_8_8_8_8_REV), "GL_UNSIGNED_INT_8_8_8_8_REV");
    EXPECT_EQ(TokenName(GL_INVALID_OPERATION), "GL_INVALID_OPERATION");
    // Unknown values are padded to four hex digits, while longer ones keep all of theirs.
    EXPECT_EQ(TokenName(2), "0x0002");
    EXPECT_EQ(TokenName(0xABCDE), "0xABCDE");
}

} // namespace
} // namespace OGL
} // namespace VLK
