/*
 * Checks that the extension manager answers for whichever context is current at the call, and that
 * overrides replace those answers until cleared. The tests share one manager instance, so a test
 * that sets overrides clears them and a test that switches contexts ends with the fixture's
 * context current.
 */
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace VLK {
namespace OGL {
namespace {

using EM = ExtensionManager;

class ExtensionManagerTest : public VLKTest::GLFixture { };

TEST_F(ExtensionManagerTest, ReadsTheCurrentContextsExtensionList)
{
    const struct {
        EM::teExtension extension;
        bool onMesa;
    } kCases[] = {
        { EM::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, true },
        { EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT, true },
        { EM::EXTENSION_EXT_PIXEL_BUFFER_OBJECT, true },
        { EM::EXTENSION_EXT_FRAMEBUFFER_OBJECT, true },
        { EM::EXTENSION_ARB_TEXTURE_RECTANGLE, true },
        { EM::EXTENSION_ARB_TEXTURE_FLOAT, true },
        { EM::EXTENSION_ARB_OCCLUSION_QUERY, true },
        { EM::EXTENSION_APPLE_FENCE, false },
        { EM::EXTENSION_APPLE_CLIENT_STORAGE, false },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(EM::Instance()->isSupported(c.extension), c.onMesa) << EM::ExtensionName(c.extension);
    EXPECT_TRUE(EM::Instance()->supportsNonPowerOfTwoTextures());

    // The pixel buffer extension was reported as present above, so a false here can come only from
    // the missing context.
    Context::releaseCurrent();
    EXPECT_FALSE(EM::Instance()->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT)) << "no context, no extensions";
    context().makeCurrent();
}

TEST_F(ExtensionManagerTest, OverridesWinUntilCleared)
{
    EM* manager = EM::Instance();
    // Each override contradicts the device's own answer, false over true and true over false, so
    // both checks fail if overrides are ignored.
    manager->setOverride(EM::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, false);
    manager->setOverride(EM::EXTENSION_APPLE_CLIENT_STORAGE, true);
    EXPECT_FALSE(manager->supportsNonPowerOfTwoTextures());
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_APPLE_CLIENT_STORAGE));
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_TEXTURE_FLOAT)) << "others still come from the device";
    manager->clearOverrides();
    EXPECT_TRUE(manager->supportsNonPowerOfTwoTextures());
    EXPECT_FALSE(manager->isSupported(EM::EXTENSION_APPLE_CLIENT_STORAGE));
}

TEST_F(ExtensionManagerTest, EveryContextGetsItsOwnAnswers)
{
    // More contexts than the manager keeps answers for, each asked while the
    // others live, then the fixture's context again.
    EM* manager = EM::Instance();
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT));
    std::vector<VLKTest::ContextPtr> others;
    for (int i = 0; i < 40; ++i) {
        // Even rounds share with the fixture's context and odd rounds share with none, giving 20
        // contexts of each kind.
        others.push_back(VLKTest::makeContext(i % 2 == 0 ? &context() : nullptr));
        others.back()->makeCurrent();
        EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT)) << i;
        EXPECT_FALSE(manager->isSupported(EM::EXTENSION_APPLE_FENCE)) << i;
    }
    // The second pass starts at the oldest context, which is asked again after 39 others have been
    // asked.
    for (const VLKTest::ContextPtr& other : others) {
        other->makeCurrent();
        EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_TEXTURE_FLOAT));
    }
    context().makeCurrent();
    // The fixture's context is made current first, so none of the 40 is destroyed while current.
    others.clear();
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_TEXTURE_RECTANGLE));
    EXPECT_FALSE(manager->isSupported(EM::EXTENSION_APPLE_CLIENT_STORAGE));
}

} // namespace
} // namespace OGL
} // namespace VLK
