/*
 * Runs command lines through parseOptions and checks the resulting values or the exact error text.
 * parse() supplies the program name that a real argument list starts with, and errorOf() turns a
 * UsageError into its message so that bad command lines can be listed in a table. Accepted limits
 * in the first test have rejected neighbours in the second, so a change to a range or a message
 * has to be made in both the parser and these tables.
 */
#include "examples/pipeline/Options.h"
#include "examples/pipeline/PipelineError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using VLK::Pipeline::Options;
using VLK::Pipeline::parseOptions;
using VLK::Pipeline::UsageError;

// Takes the arguments without a program name and inserts one at the front, since parseOptions
// expects the layout of main's argv. No null pointer follows the last argument, so the parser has
// to go by the count.
Options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "pipeline");
    return parseOptions(int(args.size()), args.data());
}

// Returns the message of a UsageError. Any other exception passes through and fails the test, and
// "no error" equals none of the expected messages, so a bad command line that is accepted shows up
// as a mismatch.
std::string errorOf(std::vector<const char*> args)
{
    try {
        parse(args);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "no error";
}

TEST(PipelineOptions, DefaultsAndAcceptedValues)
{
    const Options defaults = parse({});
    EXPECT_EQ(defaults.sInputPath, "");
    EXPECT_EQ(defaults.sOutputDir, "demo-output");
    EXPECT_EQ(defaults.nWidth, 1920u);
    EXPECT_EQ(defaults.nHeight, 1080u);
    EXPECT_EQ(defaults.nRadius, 8);
    EXPECT_FALSE(defaults.bHelp);

    const Options all = parse({ "--input", "a.png", "--output-dir", "out", "--size", "64x48", "--radius", "0" });
    EXPECT_EQ(all.sInputPath, "a.png");
    EXPECT_EQ(all.sOutputDir, "out");
    EXPECT_EQ(all.nWidth, 64u);
    EXPECT_EQ(all.nHeight, 48u);
    EXPECT_EQ(all.nRadius, 0);

    // The smallest and largest side and the largest radius are all accepted, and --help does not
    // discard the values given before it.
    const Options edges = parse({ "--size", "1x8192", "--radius", "64", "--help" });
    EXPECT_EQ(edges.nWidth, 1u);
    EXPECT_EQ(edges.nHeight, 8192u);
    EXPECT_EQ(edges.nRadius, 64);
    EXPECT_TRUE(edges.bHelp);

    // 16 GiB by default: room for the largest pictures on a 24 GiB machine.
    EXPECT_EQ(defaults.nMemoryLimit, std::uint64_t(16) << 30);
    EXPECT_FALSE(defaults.bProgress);
    // A plain number counts bytes; K, M and G shift it by 10, 20 and 30 bits, so 64K is 65536. The
    // last row is the largest whole number of G that fits: (2^34 - 1) * 2^30 = 2^64 - 2^30. Values
    // from 4G up need the 64-bit cast before the shift.
    const struct {
        const char* text;
        std::uint64_t bytes;
    } kLimits[] = {
        { "1", 1 },
        { "4096", 4096 },
        { "64K", 64u << 10 },
        { "512M", 512u << 20 },
        { "16G", std::uint64_t(16) << 30 },
        { "17179869183G", std::uint64_t(17179869183) << 30 },
    };
    EXPECT_EQ(defaults.sMemoryLimit, "16G");
    for (const auto& c : kLimits) {
        const Options limited = parse({ "--memory-limit", c.text });
        EXPECT_EQ(limited.nMemoryLimit, c.bytes) << c.text;
        // Messages quote the limit as it was given.
        EXPECT_EQ(limited.sMemoryLimit, c.text);
    }
    EXPECT_TRUE(parse({ "--progress" }).bProgress);

    // Sequences: none by default, three frames in flight.
    EXPECT_FALSE(defaults.isSequence());
    // The depth has its default even when no sequence was asked for; only giving --depth without a
    // sequence is an error.
    EXPECT_EQ(defaults.nDepth, 3u);
    const Options frames = parse({ "--frames", "9999", "--depth", "1" });
    EXPECT_TRUE(frames.isSequence());
    EXPECT_EQ(frames.nFrames, 9999u);
    EXPECT_EQ(frames.nDepth, 1u);
    // Here --depth comes before the option that makes the run a sequence, so the parser can judge
    // that dependency only after reading all arguments. An input directory alone makes a sequence,
    // with nFrames left at 0.
    const Options directory = parse({ "--depth", "4", "--input-dir", "frames" });
    EXPECT_TRUE(directory.isSequence());
    EXPECT_EQ(directory.sInputDir, "frames");
    EXPECT_EQ(directory.nFrames, 0u);
    EXPECT_EQ(directory.nDepth, 4u);
}

// Numeric rows sit just outside the accepted ranges: 0 and 8193 for a side, 65 for the radius,
// 10000 for the frames, 5 for the depth. A size without an x gets the message with an example,
// while one with an x gets the range, even if a side is missing or too long for 64 bits.
// 17179869184G is 2^34 * 2^30 = 2^64, one past the largest 64-bit value, and must be refused
// instead of wrapping to 0.
TEST(PipelineOptions, BadArgumentsGiveOneLineMessages)
{
    // Rows that test the range of --depth also give --frames, because without a sequence the
    // parser has a different complaint. A repeated option is named as it was spelled the second
    // time, so --help followed by -h reports -h. Conflicting inputs are named in a fixed order:
    // --frames before --input-dir on the command line still reads "--input-dir and --frames".
    const struct {
        std::vector<const char*> args;
        const char* message;
    } kCases[] = {
        { { "--bogus" }, "unknown option '--bogus' (try --help)" },
        { { "--input" }, "option --input needs a value" },
        { { "--input", "" }, "option --input needs a file name" },
        { { "--output-dir", "" }, "option --output-dir needs a directory name" },
        { { "--size", "640" }, "invalid --size '640': expected WxH, for example 640x480" },
        { { "--size", "0x480" }, "invalid --size '0x480': expected WxH with sides from 1 to 8192" },
        { { "--size", "640x0" }, "invalid --size '640x0': expected WxH with sides from 1 to 8192" },
        { { "--size", "8193x1" }, "invalid --size '8193x1': expected WxH with sides from 1 to 8192" },
        { { "--size", "-5x4" }, "invalid --size '-5x4': expected WxH with sides from 1 to 8192" },
        { { "--size", "x" }, "invalid --size 'x': expected WxH with sides from 1 to 8192" },
        { { "--size", "99999999999999999999999x1" },
            "invalid --size '99999999999999999999999x1': expected WxH with sides from 1 to 8192" },
        { { "--radius", "65" }, "invalid --radius '65': expected an integer from 0 to 64" },
        { { "--radius", "-1" }, "invalid --radius '-1': expected an integer from 0 to 64" },
        { { "--radius", "3.5" }, "invalid --radius '3.5': expected an integer from 0 to 64" },
        { { "--radius" }, "option --radius needs a value" },
        { { "--memory-limit" }, "option --memory-limit needs a value" },
        { { "--memory-limit", "0" }, "invalid --memory-limit '0': expected a size such as 512M or 16G" },
        { { "--memory-limit", "G" }, "invalid --memory-limit 'G': expected a size such as 512M or 16G" },
        { { "--memory-limit", "2GM" }, "invalid --memory-limit '2GM': expected a size such as 512M or 16G" },
        { { "--memory-limit", "1.5G" }, "invalid --memory-limit '1.5G': expected a size such as 512M or 16G" },
        { { "--memory-limit", "-1" }, "invalid --memory-limit '-1': expected a size such as 512M or 16G" },
        // Any option given twice, values or not, as the same or the other name.
        { { "--input", "a.png", "--input", "b.png" }, "option --input given more than once" },
        { { "--size", "8x8", "--radius", "2", "--size", "9x9" }, "option --size given more than once" },
        { { "--progress", "--progress" }, "option --progress given more than once" },
        { { "--help", "-h" }, "option -h given more than once" },
        { { "--frames", "0" }, "invalid --frames '0': expected an integer from 1 to 9999" },
        { { "--frames", "10000" }, "invalid --frames '10000': expected an integer from 1 to 9999" },
        { { "--frames", "-2" }, "invalid --frames '-2': expected an integer from 1 to 9999" },
        { { "--frames" }, "option --frames needs a value" },
        { { "--frames", "2", "--frames", "3" }, "option --frames given more than once" },
        { { "--frames", "2", "--depth", "5" }, "invalid --depth '5': expected an integer from 1 to 4" },
        { { "--frames", "2", "--depth", "0" }, "invalid --depth '0': expected an integer from 1 to 4" },
        { { "--frames", "2", "--depth", "2", "--depth", "2" }, "option --depth given more than once" },
        { { "--depth", "2" }, "option --depth needs a sequence (--frames or --input-dir)" },
        { { "--input-dir", "" }, "option --input-dir needs a directory name" },
        { { "--input-dir", "d", "--input-dir", "e" }, "option --input-dir given more than once" },
        { { "--input-dir", "d", "--input", "a.png" }, "options --input and --input-dir cannot be used together" },
        { { "--frames", "2", "--input-dir", "d" }, "options --input-dir and --frames cannot be used together" },
        { { "--frames", "2", "--input", "a.png" }, "options --input and --frames cannot be used together" },
        { { "--memory-limit", "17179869184G" },
            "invalid --memory-limit '17179869184G': expected a size such as 512M or 16G" },
    };
    for (const auto& c : kCases) {
        const std::string message = errorOf(c.args);
        // Labels a failure with the row's first argument, so each row needs at least one.
        EXPECT_EQ(message, c.message) << c.args[0];
        // Checked apart from the text, so a new row whose expected message contains a line break
        // fails as well.
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

} // namespace
