/*
 * Supplies the frames of a sequence from a PNG directory or the picture generator, chosen by
 * whether sDirectory_ is empty. The constructor fixes the order and the common header, passing
 * that header to the caller's check before any pixels are decoded. read() then produces one frame
 * per call and keeps none, so memory use does not grow with the sequence here.
 */
#include "FrameSource.h"

#include "InterruptFlag.h"
#include "PipelineError.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace VLK::Pipeline {

namespace {

// Thrown by the header check to stop a file's decoding after its header.
struct HeaderRead { };

bool isPngName(const std::string& name)
{
    // A name that is just ".png" is refused too. The comparison ignores case, so "A.PNG" is
    // accepted.
    if (name.size() <= 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png";
}

std::string headerText(const PngFile::Header& header)
{
    // Indexed by channel count minus one, so the count must be 1 to 4.
    static constexpr const char* kLayouts[] = { "grey", "grey+alpha", "RGB", "RGBA" };
    std::ostringstream text;
    text << header.nWidth << " x " << header.nHeight << " pixels of " << header.nBitDepth << "-bit "
         << kLayouts[header.nChannels - 1];
    return text.str();
}

bool operator==(const PngFile::Header& a, const PngFile::Header& b)
{
    return a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.nChannels == b.nChannels && a.nBitDepth == b.nBitDepth;
}

} // namespace

FrameSource::FrameSource(const Options& options, const Check& check)
    : sDirectory_(options.sInputDir)
{
    if (sDirectory_.empty()) {
        nCount_ = options.nFrames;
        // Generated frames are declared as four channels of 8 bits, and the caller's check sees
        // them just as it sees a file's header.
        oHeader_ = { options.nWidth, options.nHeight, 4, 8 };
        check("the test picture", oHeader_);
        return;
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(sDirectory_, error);
    // The error-code overloads report failure without throwing; a failed step ends the loop and is
    // turned into a UsageError below.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (isPngName(name))
            vFiles_.push_back(name);
    }
    if (error)
        throw UsageError("cannot read directory " + quoted(std::string_view(sDirectory_)) + ": " + error.message());
    if (vFiles_.empty())
        throw UsageError("directory " + quoted(std::string_view(sDirectory_)) + " holds no PNG file");
    if (vFiles_.size() > kMaximumFrames)
        throw UsageError("directory " + quoted(std::string_view(sDirectory_)) + " holds "
            + std::to_string(vFiles_.size()) + " PNG files, more than the " + std::to_string(kMaximumFrames)
            + " frames of a sequence");
    // Directory iteration has no defined order. Sorting by bytes puts "f10.png" before "f2.png",
    // so numbered names need leading zeros to play in order.
    std::sort(vFiles_.begin(), vFiles_.end());
    nCount_ = vFiles_.size();

    for (std::size_t i = 0; i < nCount_; ++i) {
        const std::string file = path(i);
        try {
            // The callback runs once the header is known, and throwing HeaderRead from it abandons
            // the constructor before decoding. The first file sets the reference header, which
            // therefore has to be stored before any later file is compared. A UsageError from the
            // callback is not caught here and ends the construction.
            PngFile(file, [&](const PngFile::Header& header) {
                if (i == 0) {
                    oHeader_ = header;
                    check(quoted(file), header);
                } else {
                    requireLikeFirst(file, header);
                }
                throw HeaderRead();
            });
        } catch (const HeaderRead&) {
        }
        InterruptFlag::throwIfSet();
    }
}

std::string FrameSource::description() const
{
    if (sDirectory_.empty())
        return "generated test picture, moving";
    return "PNG files of " + sDirectory_ + " (" + vFiles_.front() + " to " + vFiles_.back() + ")";
}

std::string FrameSource::path(std::size_t index) const
{
    // The index is not range-checked; for directory frames it must be below count().
    return sDirectory_.empty() ? std::string() : sDirectory_ + "/" + vFiles_[index];
}

void FrameSource::requireLikeFirst(const std::string& file, const PngFile::Header& header) const
{
    if (!(header == oHeader_))
        throw UsageError(quoted(file) + " is " + headerText(header) + ", unlike the first frame " + quoted(path(0))
            + " (" + headerText(oHeader_) + "): the frames of a sequence must share size and format");
}

FrameSource::Picture FrameSource::read(std::size_t index) const
{
    Picture picture;
    if (sDirectory_.empty()) {
        picture.pGenerated_ = makeTestPicture(oHeader_.nWidth, oHeader_.nHeight, index);
    } else {
        const std::string file = path(index);
        // The header is compared again because the file may have changed since the constructor
        // read it; a mismatch throws before the pixels are decoded.
        picture.pPng_.reset(new (MEMORY_TYPE_OBJECT, __FILE__, __LINE__)
                PngFile(file, [&](const PngFile::Header& header) { requireLikeFirst(file, header); }));
    }
    return picture;
}

} // namespace VLK::Pipeline
