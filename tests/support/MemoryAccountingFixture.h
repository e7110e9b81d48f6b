#pragma once

#include "core/Memory.h"

#include <gtest/gtest.h>

namespace VLKTest {

// Fixture that records the live tagged blocks and bytes of every memory type
// when a test starts and expects the same figures when it ends, so every test
// built on it proves that it leaks nothing.
class MemoryAccountingFixture : public ::testing::Test {
protected:
    MemoryAccountingFixture();
    void TearDown() override;

private:
    VLK::MemoryStatistics aBefore_[VLK::kMemoryTypeCount];
};

} // namespace VLKTest
