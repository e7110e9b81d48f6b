#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VLK::Pipeline {

// What the pipeline program was asked to do. Parsing never touches the file
// system: a missing input file or an unwritable directory is found later, when
// the pipeline opens them.
struct Options {
    std::string sInputPath; // empty: the generated test picture
    // A sequence instead of one picture: the PNG files of a directory, or
    // nFrames frames of the generated picture with its pattern moving.
    std::string sInputDir;
    std::size_t nFrames = 0; // 0: no sequence of generated frames
    std::size_t nDepth = 3; // frames in flight on the GPU (FrameStream)
    std::string sOutputDir = "demo-output";
    std::size_t nWidth = 1920; // size of the generated picture
    std::size_t nHeight = 1080;
    int nRadius = 8; // blur radius in pixels
    std::uint64_t nMemoryLimit; // bytes a run may need at its peak
    std::string sMemoryLimit; // the limit as given ("512M"), for messages
    bool bProgress = false; // progress lines also when stderr is no terminal
    bool bHelp = false;

    Options();

    bool isSequence() const { return nFrames != 0 || !sInputDir.empty(); }
};

// The default memory limit: 16 GiB leaves a third of a 24 GiB machine to the
// system and to other programs.
constexpr std::uint64_t kDefaultMemoryLimit = std::uint64_t(16) << 30;
constexpr const char* kDefaultMemoryLimitText = "16G";

// Largest accepted blur radius and generated-picture side; they keep the GLSL
// weight table and the texture sizes within what every driver accepts.
constexpr int kMaximumRadius = 64;
constexpr std::size_t kMaximumPictureSide = 8192;
// Largest sequence: output names carry four digits. The depth range is the
// frame stream's.
constexpr std::size_t kMaximumFrames = 9999;
constexpr std::size_t kMaximumDepth = 4;

// Parses argv[1..argc-1]. Throws UsageError with a one-line message for an
// unknown option, a missing value, a value out of range, two inputs or a
// sequence option without a sequence.
Options parseOptions(int argc, const char* const* argv);

// The text printed by --help.
std::string usageText(const char* programName);

} // namespace VLK::Pipeline
