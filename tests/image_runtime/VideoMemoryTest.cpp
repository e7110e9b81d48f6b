/*
 * Checks the defaults of the video memory configuration, that assignment carries its settings
 * over, and that a null listener selects the global default one.
 */
#include "image_runtime/VideoMemory.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

namespace VLK {
namespace VideoMemory {
namespace {

class VideoMemoryTest : public VLKTest::MemoryAccountingFixture { };

// Overrides nothing, as the test compares its address and expects no events.
class Recorder : public VideoMemoryListener { };

TEST_F(VideoMemoryTest, DefaultsAndTheNullListenerRule)
{
    Configuration configuration;
    // 128 MiB, 128 x 1024 x 1024.
    EXPECT_EQ(configuration.maximumTexturePoolSize(), 134217728u);
    EXPECT_FALSE(configuration.prohibitReuseLargerTextures());
    EXPECT_EQ(configuration.videoMemoryListener(), Configuration::GlobalDefaultListener());
    ASSERT_NE(Configuration::GlobalDefaultListener(), nullptr);

    Recorder recorder;
    configuration.setVideoMemoryListener(&recorder);
    configuration.setMaximumTexturePoolSize(1000);
    configuration.setProhibitReuseLargerTextures(true);
    EXPECT_EQ(configuration.videoMemoryListener(), &recorder);

    Configuration copy;
    // Assigned over a default object, so each value must replace a default. The listener pointer
    // is shared, not cloned.
    copy = configuration;
    EXPECT_EQ(copy.videoMemoryListener(), &recorder);
    EXPECT_EQ(copy.maximumTexturePoolSize(), 1000u);
    EXPECT_TRUE(copy.prohibitReuseLargerTextures());

    // Null replaces the recorder with the default, so the getter still yields a listener.
    configuration.setVideoMemoryListener(nullptr);
    EXPECT_EQ(configuration.videoMemoryListener(), Configuration::GlobalDefaultListener());
}

} // namespace
} // namespace VideoMemory
} // namespace VLK
