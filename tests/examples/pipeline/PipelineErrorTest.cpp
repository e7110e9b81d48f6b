/*
 * Checks how names are made printable for one-line messages, and which exceptions count as a
 * thread that could not start.
 */
#include "examples/pipeline/PipelineError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace {

using VLK::Pipeline::isThreadStartFailure;
using VLK::Pipeline::quoted;
using VLK::Pipeline::ThreadsUnavailable;

TEST(PipelineQuoted, EscapesWhatWouldBreakTheLineOrTheTerminal)
{
    // The expected strings are escaped once more for C++, so '\\n' means a backslash and an n.
    // Control bytes without a short form become two hex digits, as 0x1b becomes \x1b. The name
    // with a NUL needs its length, 3 + 1 + 4 = 8, or it would end at the NUL.
    const struct {
        std::string name;
        std::string shown;
    } kCases[] = {
        { "out/cpu_blur.png", "'out/cpu_blur.png'" },
        { "", "''" },
        { "two\nlines.png", "'two\\nlines.png'" },
        { "a\tb\rc", "'a\\tb\\rc'" },
        { "\x1b[31mred", "'\\x1b[31mred'" },
        { std::string("nul\0byte", 8), "'nul\\x00byte'" },
        { "del\x7f", "'del\\x7f'" },
        { "it's", "'it\\'s'" },
        { "back\\slash", "'back\\\\slash'" },
        { "gr\xc3\xbc\xc3\x9f.png", "'gr\xc3\xbc\xc3\x9f.png'" }, // UTF-8 stays readable
        { "space and ~!$", "'space and ~!$'" },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(quoted(c.name), c.shown) << c.shown;
}

TEST(PipelineThreadStartFailure, TellsAThreadThatCouldNotStartFromOtherFailures)
{
    EXPECT_TRUE(isThreadStartFailure(ThreadsUnavailable("the process limit")));
    // std::thread's refusal and oneTBB's, both for EAGAIN.
    EXPECT_TRUE(
        isThreadStartFailure(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))));
    EXPECT_TRUE(
        isThreadStartFailure(std::runtime_error("pthread_create has failed: Resource temporarily unavailable")));

    // The type alone does not decide: a system_error needs the right code.
    EXPECT_FALSE(isThreadStartFailure(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory))));
    EXPECT_FALSE(isThreadStartFailure(std::runtime_error("eglCreateContext failed with error 0x3003")));
    // The same words later in a message do not count; the accepted message above begins with them.
    EXPECT_FALSE(isThreadStartFailure(std::runtime_error("a message that mentions pthread_create has failed")));
}

} // namespace
