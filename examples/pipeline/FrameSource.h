#pragma once

#include "Options.h"
#include "PngFile.h"
#include "TestPicture.h"
#include "core/Memory.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VLK::Pipeline {

// The frames of a sequence, in order: the PNG files of a directory
// (--input-dir, in the byte order of their names) or frames of the generated
// picture with its pattern moving (--frames). A directory's files are listed,
// and the headers of all of them read, when the source is made: every frame
// must have the first one's size and format, and the run is refused before a
// single pixel is decoded when one has not. Frames are then read one at a
// time, each owned by the Picture that read() returns.
class FrameSource {
public:
    // Called once, with the frames' header, before the source is complete;
    // it may throw to refuse the sequence (the memory limit).
    using Check = std::function<void(const std::string& what, const PngFile::Header& header)>;

    // Throws UsageError when the directory cannot be listed, holds no PNG
    // file or more than kMaximumFrames of them, when a file cannot be read
    // or differs in size or format from the first (naming both), and
    // Cancelled when the interrupt flag is set while the headers are read.
    FrameSource(const Options& options, const Check& check);

    std::size_t count() const { return nCount_; }
    // The size and format every frame has.
    const PngFile::Header& header() const { return oHeader_; }
    // What the frames are, for the summary.
    std::string description() const;
    // The file of frame `index`, empty for generated frames.
    std::string path(std::size_t index) const;

    // One frame's picture: a decoded file or a generated picture.
    class Picture {
    public:
        const ImageCPU& image() const { return pPng_ ? pPng_->image() : *pGenerated_; }

    private:
        friend class FrameSource;
        std::unique_ptr<PngFile, VLKDeleter<PngFile>> pPng_;
        ImageCPUPtr pGenerated_;
    };

    // Reads or generates frame `index`. Throws what PngFile throws, and
    // UsageError when the file no longer has the sequence's size and format.
    Picture read(std::size_t index) const;

private:
    void requireLikeFirst(const std::string& path, const PngFile::Header& header) const;

    std::string sDirectory_;
    std::vector<std::string, VLKAllocator<std::string>> vFiles_;
    std::size_t nCount_ = 0;
    PngFile::Header oHeader_;
};

} // namespace VLK::Pipeline
