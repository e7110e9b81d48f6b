/*
 * Reads the live figures in the constructor, ahead of any derived constructor body or SetUp, and
 * compares them in TearDown, which a derived fixture calls after freeing its own objects.
 */
#include "tests/support/MemoryAccountingFixture.h"

namespace VLKTest {

MemoryAccountingFixture::MemoryAccountingFixture()
{
    for (int type = 0; type < VLK::kMemoryTypeCount; ++type)
        aBefore_[type] = VLK::memoryStatistics(static_cast<VLK::MemoryType>(type));
}

void MemoryAccountingFixture::TearDown()
{
    for (int type = 0; type < VLK::kMemoryTypeCount; ++type) {
        const VLK::MemoryStatistics now = VLK::memoryStatistics(static_cast<VLK::MemoryType>(type));
        // Blocks alone could balance: a 16-byte block freed and a 32-byte one leaked differ only
        // in bytes.
        EXPECT_EQ(now.liveBlocks, aBefore_[type].liveBlocks) << "memory type " << type;
        EXPECT_EQ(now.liveBytes, aBefore_[type].liveBytes) << "memory type " << type;
    }
}

} // namespace VLKTest
