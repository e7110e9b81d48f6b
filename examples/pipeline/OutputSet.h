#pragma once

#include "core/Memory.h"
#include "image_runtime/images/ImageCPU.h"

#include <string>
#include <vector>

namespace VLK::Pipeline {

// The pictures of one run, written all or none. Each is written completely
// to a temporary file beside its destination (TemporaryFile); only when every
// one is complete are they renamed onto their final names. A failure (a full
// disk, the file size limit) or an interrupt before that point removes the
// temporary files and leaves whatever the final names held before, a previous
// run's pictures, as it was. The images are borrowed and must outlive
// writeAll().
class OutputSet {
public:
    void add(std::string path, const ImageCPU& image);

    // Throws UsageError when a file cannot be written and Cancelled when the
    // interrupt flag is set before the renames.
    void writeAll();

private:
    struct File {
        std::string sPath;
        const ImageCPU* pImage;
    };
    std::vector<File, VLKAllocator<File>> vFiles_;
};

} // namespace VLK::Pipeline
