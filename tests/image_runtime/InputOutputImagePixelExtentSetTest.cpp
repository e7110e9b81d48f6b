/*
 * Checks the text that operator<< writes for a map from image names to pixel extents, and for the
 * set that holds one such map for inputs and one for outputs. Whole strings are compared, so a
 * change in order, spacing or blank lines fails a test.
 */
#include "image_runtime/InputOutputImagePixelExtentSet.h"

#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace VLK;

namespace {

using PixelExtentSetTest = VLKTest::MemoryAccountingFixture;

TEST_F(PixelExtentSetTest, MapWritesOneLinePerImageInNameOrder)
{
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_OBJECT);
    ImagePixelExtentMap extents;
    std::ostringstream empty;
    empty << extents;
    EXPECT_EQ(empty.str(), "");

    // Inserted first but expected last, since lines follow name order and "mask" sorts before
    // "source". The length forces the name into a block of its own.
    extents[String("source with a name too long for the short-string buffer")] = PixelExtentInWorldSpace(2, 3);
    extents[String("mask")] = PixelExtentInWorldSpace(0.5f, 1);
    EXPECT_GT(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks) << "nodes and names are tagged";

    std::ostringstream os;
    // The operator must return the very stream it was given, or chained output would go elsewhere.
    EXPECT_EQ(&(os << extents), &os);
    EXPECT_EQ(os.str(),
        "mask  (0.5, 1)\n"
        "source with a name too long for the short-string buffer  (2, 3)\n");
}

TEST_F(PixelExtentSetTest, SetIndentsBothMapsUnderTheirHeadings)
{
    InputOutputImagePixelExtentSet extents;
    std::ostringstream empty;
    // An empty map adds no line, so each heading is followed only by its closing blank line.
    empty << extents;
    EXPECT_EQ(empty.str(), "Input images:\n\nOutput images:\n\n");

    extents.inputImagePixelExtents[String("in1")] = PixelExtentInWorldSpace(1, 1);
    extents.inputImagePixelExtents[String("in0")] = PixelExtentInWorldSpace(0.25f, 4);
    extents.outputImagePixelExtents[String("out")] = PixelExtentInWorldSpace(2, 0.5f);

    // Text before and after shows that both streams write into one buffer in order.
    std::ostringstream os;
    os << "before\n";
    EXPECT_EQ(&(os << extents), &os);
    os << "after";
    EXPECT_EQ(os.str(),
        "before\n"
        "Input images:\n"
        "  in0  (0.25, 4)\n"
        "  in1  (1, 1)\n"
        "\n"
        "Output images:\n"
        "  out  (2, 0.5)\n"
        "\n"
        "after");
}

TEST_F(PixelExtentSetTest, EmptyInputMapStillIndentsTheOutputMap)
{
    InputOutputImagePixelExtentSet extents;
    // With no input lines written, the two-space indent must still begin at the first output line.
    extents.outputImagePixelExtents[String("a")] = PixelExtentInWorldSpace(1, 2);
    extents.outputImagePixelExtents[String("b")] = PixelExtentInWorldSpace(3, 4);
    std::ostringstream os;
    os << extents;
    EXPECT_EQ(os.str(), "Input images:\n\nOutput images:\n  a  (1, 2)\n  b  (3, 4)\n\n");
}

} // namespace
