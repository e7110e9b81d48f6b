/*
 * Turns the command line into an Options value in one pass over the arguments, then checks the
 * combinations that no single argument can reveal. The small parsers share one strict digit reader
 * and add their own ranges. Bad input leaves as a UsageError, so a caller never receives a
 * half-filled result. The help text is built at the end from the same limits the parsers enforce.
 */
#include "Options.h"

#include "PipelineError.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

namespace VLK::Pipeline {

namespace {

// Whole-string decimal parse; false for empty text, signs, junk or overflow.
bool parseUnsigned(const std::string& text, unsigned long long& value)
{
    // strtoull alone would skip leading blanks, accept a sign and stop quietly at the first bad
    // character, so "-1" or "12abc" would pass. Leading zeros are fine: "007" gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like one.
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// Parses one side of WxH; `whole` is the complete argument, used only so that the message quotes
// what the user typed.
std::size_t parseSide(const std::string& text, const std::string& whole)
{
    unsigned long long value = 0;
    if (!parseUnsigned(text, value) || value == 0 || value > kMaximumPictureSide) {
        std::ostringstream message;
        message << "invalid --size " << quoted(whole) << ": expected WxH with sides from 1 to " << kMaximumPictureSide;
        throw UsageError(message.str());
    }
    return std::size_t(value);
}

// A count from 1 to `maximum`, for --frames and --depth.
std::size_t parseCount(const std::string& option, const std::string& text, std::size_t maximum)
{
    unsigned long long value = 0;
    if (!parseUnsigned(text, value) || value == 0 || value > maximum) {
        std::ostringstream message;
        message << "invalid " << option << " " << quoted(text) << ": expected an integer from 1 to " << maximum;
        throw UsageError(message.str());
    }
    return std::size_t(value);
}

// "N", "NK", "NM" or "NG" (binary units: KiB, MiB, GiB); false for junk, 0
// or overflow.
bool parseSize(const std::string& text, std::uint64_t& bytes)
{
    static constexpr struct {
        char cSuffix;
        int nShift;
    } kUnits[] = { { 'K', 10 }, { 'M', 20 }, { 'G', 30 } };
    // With no suffix the shift stays 0 and the number counts bytes.
    int shift = 0;
    std::string digits = text;
    for (const auto& unit : kUnits)
        if (!digits.empty() && digits.back() == unit.cSuffix) {
            shift = unit.nShift;
            digits.pop_back();
            // At most one suffix is removed. Without the break, "1MK" would lose its K and then
            // its M and pass as a size; now "1M" remains and the digit check refuses it.
            break;
        }
    unsigned long long value = 0;
    // The largest value that survives the shift without losing high bits: for G that is 2^34 - 1.
    // A lone "K" leaves no digits and fails in parseUnsigned. On failure `bytes` keeps its old
    // value.
    if (!parseUnsigned(digits, value) || value == 0 || value > (~0ull >> shift))
        return false;
    // For example, "512M" becomes 512 << 20 = 536870912.
    bytes = std::uint64_t(value) << shift;
    return true;
}

} // namespace

// The two defaults are set here because their constants are declared after the struct in the
// header, where a member initialiser could not name them. The number and its text must describe
// the same size.
Options::Options()
    : nMemoryLimit(kDefaultMemoryLimit)
    , sMemoryLimit(kDefaultMemoryLimitText)
{
}

Options parseOptions(int argc, const char* const* argv)
{
    Options options;
    // Names seen so far, with -h stored as --help so that the two count as one option. The checks
    // after the loop use it too.
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // A second value would silently replace the first: refused instead.
        if (!given.insert(option == "-h" ? "--help" : option).second)
            throw UsageError("option " + option + " given more than once");
        // Takes the next argument and moves the loop past it, so it must be called exactly once
        // per option. The argument is taken as it is, even if it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError("option " + option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            // Parsing goes on after --help, so a mistake later on the line still throws.
            options.bHelp = true;
        } else if (option == "--input") {
            options.sInputPath = value();
            // An empty path in Options means the generated picture, so an empty argument would
            // silently select that instead of a file.
            if (options.sInputPath.empty())
                throw UsageError("option --input needs a file name");
        } else if (option == "--input-dir") {
            options.sInputDir = value();
            // Likewise, an empty directory would read as no sequence at all in isSequence().
            if (options.sInputDir.empty())
                throw UsageError("option --input-dir needs a directory name");
        } else if (option == "--frames") {
            options.nFrames = parseCount(option, value(), kMaximumFrames);
        } else if (option == "--depth") {
            options.nDepth = parseCount(option, value(), kMaximumDepth);
        } else if (option == "--output-dir") {
            options.sOutputDir = value();
            if (options.sOutputDir.empty())
                throw UsageError("option --output-dir needs a directory name");
        } else if (option == "--size") {
            const std::string size = value();
            // Splits at the first x: "640x480" gives "640" and "480". In "640x480x2" the second
            // part is "480x2", which the digit check refuses.
            const std::size_t x = size.find('x');
            if (x == std::string::npos)
                throw UsageError("invalid --size " + quoted(size) + ": expected WxH, for example 640x480");
            options.nWidth = parseSide(size.substr(0, x), size);
            options.nHeight = parseSide(size.substr(x + 1), size);
        } else if (option == "--radius") {
            const std::string radius = value();
            unsigned long long r = 0;
            // Unlike the counts and sides, 0 is allowed here.
            if (!parseUnsigned(radius, r) || r > unsigned(kMaximumRadius)) {
                std::ostringstream message;
                message << "invalid --radius " << quoted(radius) << ": expected an integer from 0 to "
                        << kMaximumRadius;
                throw UsageError(message.str());
            }
            options.nRadius = int(r);
        } else if (option == "--memory-limit") {
            const std::string limit = value();
            if (!parseSize(limit, options.nMemoryLimit))
                throw UsageError("invalid --memory-limit " + quoted(limit) + ": expected a size such as 512M or 16G");
            // Stored only once the text has parsed, so it always matches nMemoryLimit.
            options.sMemoryLimit = limit;
        } else if (option == "--progress") {
            options.bProgress = true;
        } else {
            throw UsageError("unknown option " + quoted(option) + " (try --help)");
        }
    }
    // Each of these names the input: one at most.
    const char* first = nullptr;
    // Goes by the names given and in this fixed order, so "--frames 5 --input a.png" is reported
    // as --input and --frames, whatever their order on the line.
    for (const char* input : { "--input", "--input-dir", "--frames" }) {
        if (given.count(input) == 0)
            continue;
        if (first != nullptr)
            throw UsageError(std::string("options ") + first + " and " + input + " cannot be used together");
        first = input;
    }
    // nDepth has a default, so its value cannot tell whether the option was given; the set can.
    // This waits until after the loop because --depth may precede the option that makes the run a
    // sequence.
    if (given.count("--depth") != 0 && !options.isSequence())
        throw UsageError("option --depth needs a sequence (--frames or --input-dir)");
    return options;
}

std::string usageText(const char* programName)
{
    // The maxima come from the constants in the header, but the defaults (1920x1080, radius 8,
    // depth 3, 16G, demo-output) are plain text and must be edited together with the ones in
    // Options.
    std::ostringstream text;
    text << "Usage: " << programName << " [options]\n"
         << "\n"
         << "Blurs a picture on the CPU (oneTBB, SIMD-optimised float layout) and on the GPU (GLSL through\n"
         << "OpenGL), swaps red and blue through a client-storage upload, compares the results and writes\n"
         << "cpu_blur.png, gpu_blur.png, gpu_swizzle.png and diff.png. A sequence (--frames, --input-dir)\n"
         << "goes through the GPU blur as a stream of frames in flight and gives numbered pictures, such as\n"
         << "gpu_blur_0001.png, and the frames per second of the stream and of a frame-by-frame loop.\n"
         << "\n"
         << "  --input FILE.png   picture to process: 8- or 16-bit grey, grey+alpha, RGB or RGBA\n"
         << "                     (default: a generated test picture)\n"
         << "  --input-dir DIR    a sequence: the PNG files of DIR in the order of their names, all of one\n"
         << "                     size and format\n"
         << "  --frames N         a sequence: N frames of the generated picture, its pattern moving\n"
         << "                     (1 to " << kMaximumFrames << ")\n"
         << "  --depth D          frames of a sequence in flight on the GPU, 1 to " << kMaximumDepth
         << " (default: 3)\n"
         << "  --output-dir DIR   where the PNGs go (default: demo-output)\n"
         << "  --size WxH         size of the generated test picture (default: 1920x1080)\n"
         << "  --radius R         blur radius in pixels, 0 to " << kMaximumRadius << " (default: 8)\n"
         << "  --memory-limit SIZE  refuse a picture whose run would need more memory than SIZE\n"
         << "                     (bytes, or with K, M or G: 512M, 16G; default: 16G)\n"
         << "  --progress         progress lines on stderr even when it is not a terminal\n"
         << "  --help             this text\n"
         << "\n"
         << "Exit status: 0 done, 2 bad input (a picture beyond the memory limit included), 1 out of memory,\n"
         << "too few threads left by the process limit (ulimit -u) or internal failure, 128 + the signal number\n"
         << "when a signal stopped the run (130 Ctrl-C, 143 SIGTERM).\n";
    return text.str();
}

} // namespace VLK::Pipeline
