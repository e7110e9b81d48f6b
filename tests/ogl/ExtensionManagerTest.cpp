/*
 * Checks the extension manager's answers per current context, its overrides, and the memory its
 * answers occupy. The manager is one shared instance, so overrides are cleared before a test ends
 * and the fixture's context is made current again after each switch. The last test compares memory
 * statistics around the life of a second context to show that nothing kept for it outlives it.
 */
#include "ogl/ExtensionManager.h"
#include "tests/support/GLFixture.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

namespace VLK {
namespace OGL {
namespace {

using EM = ExtensionManager;

class ExtensionManagerTest : public VLKTest::GLFixture {};

TEST_F(ExtensionManagerTest, ReadsTheCurrentContextsExtensionList)
{
    const struct {
        EM::teExtension extension;
        bool onMesa;
    } kCases[] = {
        {EM::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, true}, {EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT, true},
        {EM::EXTENSION_EXT_PIXEL_BUFFER_OBJECT, true},      {EM::EXTENSION_EXT_FRAMEBUFFER_OBJECT, true},
        {EM::EXTENSION_ARB_TEXTURE_RECTANGLE, true},        {EM::EXTENSION_ARB_TEXTURE_FLOAT, true},
        {EM::EXTENSION_ARB_OCCLUSION_QUERY, true},          {EM::EXTENSION_APPLE_FENCE, false},
        {EM::EXTENSION_APPLE_CLIENT_STORAGE, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(EM::Instance()->isSupported(c.extension), c.onMesa) << EM::ExtensionName(c.extension);
    EXPECT_TRUE(EM::Instance()->supportsNonPowerOfTwoTextures());

    // Releasing the context turns an answer that was true above into false; the fixture's context
    // then returns for the code that follows.
    Context::releaseCurrent();
    EXPECT_FALSE(EM::Instance()->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT)) << "no context, no extensions";
    context().makeCurrent();
}

TEST_F(ExtensionManagerTest, OverridesWinUntilCleared)
{
    EM* manager = EM::Instance();
    // Both overrides are the opposite of what the table above expects from the device, so neither
    // check can pass by chance.
    manager->setOverride(EM::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, false);
    manager->setOverride(EM::EXTENSION_APPLE_CLIENT_STORAGE, true);
    EXPECT_FALSE(manager->supportsNonPowerOfTwoTextures());
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_APPLE_CLIENT_STORAGE));
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_TEXTURE_FLOAT)) << "others still come from the device";
    manager->clearOverrides();
    EXPECT_TRUE(manager->supportsNonPowerOfTwoTextures());
    EXPECT_FALSE(manager->isSupported(EM::EXTENSION_APPLE_CLIENT_STORAGE));
}

TEST_F(ExtensionManagerTest, EachContextKeepsItsAnswersUntilItIsDestroyed)
{
    EM* manager = EM::Instance();
    // Asked before the baseline is taken, so that whatever the manager stores for the fixture's
    // context is already counted in it.
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT));
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_OBJECT);
    {
        VLKTest::ContextPtr other = VLKTest::makeContext();
        other->makeCurrent();
        EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_PIXEL_BUFFER_OBJECT));
        EXPECT_FALSE(manager->isSupported(EM::EXTENSION_APPLE_FENCE));
        // The other context must not be current when the closing brace destroys it, or no context
        // would be current for the checks below.
        context().makeCurrent();
    }
    // The destroyed context's answers went with it.
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
    // Bytes are compared as well as blocks, since an equal number of blocks could still hide a
    // change in size.
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, before.liveBytes);
    EXPECT_TRUE(manager->isSupported(EM::EXTENSION_ARB_TEXTURE_FLOAT)) << "the fixture's context still answers";
}

} // namespace
} // namespace OGL
} // namespace VLK
