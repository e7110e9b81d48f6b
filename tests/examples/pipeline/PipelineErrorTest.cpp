#include "examples/pipeline/PipelineError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VLK::Pipeline::quoted;

TEST(PipelineQuoted, EscapesWhatWouldBreakTheLineOrTheTerminal)
{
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

} // namespace
