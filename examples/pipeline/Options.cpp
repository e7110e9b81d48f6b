#include "Options.h"

#include "PipelineError.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace VLK::Pipeline {

namespace {

// Whole-string decimal parse; false for empty text, signs, junk or overflow.
bool parseUnsigned(const std::string& text, unsigned long long& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

std::size_t parseSide(const std::string& text, const std::string& whole)
{
    unsigned long long value = 0;
    if (!parseUnsigned(text, value) || value == 0 || value > kMaximumPictureSide) {
        std::ostringstream message;
        message << "invalid --size '" << whole << "': expected WxH with sides from 1 to " << kMaximumPictureSide;
        throw UsageError(message.str());
    }
    return std::size_t(value);
}

} // namespace

Options parseOptions(int argc, const char* const* argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError("option " + option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            options.bHelp = true;
        } else if (option == "--input") {
            options.sInputPath = value();
            if (options.sInputPath.empty())
                throw UsageError("option --input needs a file name");
        } else if (option == "--output-dir") {
            options.sOutputDir = value();
            if (options.sOutputDir.empty())
                throw UsageError("option --output-dir needs a directory name");
        } else if (option == "--size") {
            const std::string size = value();
            const std::size_t x = size.find('x');
            if (x == std::string::npos)
                throw UsageError("invalid --size '" + size + "': expected WxH, for example 640x480");
            options.nWidth = parseSide(size.substr(0, x), size);
            options.nHeight = parseSide(size.substr(x + 1), size);
        } else if (option == "--radius") {
            const std::string radius = value();
            unsigned long long r = 0;
            if (!parseUnsigned(radius, r) || r > unsigned(kMaximumRadius)) {
                std::ostringstream message;
                message << "invalid --radius '" << radius << "': expected an integer from 0 to " << kMaximumRadius;
                throw UsageError(message.str());
            }
            options.nRadius = int(r);
        } else {
            throw UsageError("unknown option '" + option + "' (try --help)");
        }
    }
    return options;
}

std::string usageText(const char* programName)
{
    std::ostringstream text;
    text << "Usage: " << programName << " [options]\n"
         << "\n"
         << "Blurs a picture on the CPU (oneTBB, SIMD-optimised float layout) and on the GPU (GLSL through\n"
         << "OpenGL), swaps red and blue through a client-storage upload, compares the results and writes\n"
         << "cpu_blur.png, gpu_blur.png, gpu_swizzle.png and diff.png.\n"
         << "\n"
         << "  --input FILE.png   picture to process: 8- or 16-bit grey, grey+alpha, RGB or RGBA\n"
         << "                     (default: a generated test picture)\n"
         << "  --output-dir DIR   where the PNGs go (default: demo-output)\n"
         << "  --size WxH         size of the generated test picture (default: 1920x1080)\n"
         << "  --radius R         blur radius in pixels, 0 to " << kMaximumRadius << " (default: 8)\n"
         << "  --help             this text\n"
         << "\n"
         << "Exit status: 0 done, 2 bad input, 130 interrupted (Ctrl-C), 1 internal failure.\n";
    return text.str();
}

} // namespace VLK::Pipeline
