/*
 * Tests the stream that indents log lines on their way to another buffer, including its
 * end-of-file handling and its behaviour without a destination.
 */
#include "core/Logging.h"

#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace VLK;

namespace {

using LoggingTest = VLKTest::MemoryAccountingFixture;
using IndentingStream = Logging::FilteringOStream<Logging::LoggingInserter>;

// Records how often it is synchronised; characters go to a string.
class CountingBuffer : public std::stringbuf {
public:
    int nSyncs = 0;

protected:
    // Returns 0, the success value of sync(), so that the caller sees no error.
    int sync() override
    {
        ++nSyncs;
        return 0;
    }
};

// Exposes the end-of-file path of the filtering buffer.
class ProbeBuffer : public Logging::FilteringStreamBuf<Logging::LoggingInserter> {
public:
    using FilteringStreamBuf::FilteringStreamBuf;
    using FilteringStreamBuf::overflow;
};

TEST_F(LoggingTest, OpensEveryNonEmptyLineWithTheIndentation)
{
    std::ostringstream destination;
    {
        IndentingStream os(destination.rdbuf());
        os << "unindented ";
        // Set in the middle of a line, so "tail" stays unindented and the new indentation starts
        // at "first".
        os.inserter().setIndent(3);
        os << "tail\nfirst\n\nsecond " << 42 << "\nlast";
    }
    EXPECT_EQ(destination.str(), "unindented tail\n   first\n\n   second 42\n   last");
}

TEST_F(LoggingTest, EndOfFileSynchronisesTheDestinationAndNoDestinationRefuses)
{
    CountingBuffer destination;
    ProbeBuffer probe(&destination);
    // overflow() signals failure with eof, so success on an eof argument has to be some other
    // value.
    EXPECT_NE(probe.overflow(std::char_traits<char>::eof()), std::char_traits<char>::eof());
    EXPECT_EQ(destination.nSyncs, 1);
    EXPECT_EQ(destination.str(), "");

    ProbeBuffer detached(nullptr);
    EXPECT_EQ(detached.overflow('x'), std::char_traits<char>::eof());
    IndentingStream os(nullptr);
    // The refused character makes the stream set its bad bit.
    os << "lost";
    EXPECT_TRUE(os.bad());
}

} // namespace
