#include "image_runtime/InputOutputImagePixelExtentSet.h"

#include "core/Logging.h"

#include <ostream>

namespace VLK {

std::ostream& operator<<(std::ostream& os, const ImagePixelExtentMap& extents)
{
    for (const auto& entry : extents)
        os << entry.first << "  " << entry.second.pixelExtent().extent() << "\n";
    return os;
}

std::ostream& operator<<(std::ostream& os, const InputOutputImagePixelExtentSet& extents)
{
    // The filtering stream is unbuffered and writes into the same buffer as
    // `os`, so the direct and the indented text come out in program order.
    Logging::FilteringOStream<Logging::LoggingInserter> indented(os.rdbuf());
    indented.inserter().setIndent(2);

    os << "Input images:\n";
    indented << extents.inputImagePixelExtents;
    os << "\n";
    os << "Output images:\n";
    indented << extents.outputImagePixelExtents;
    os << "\n";
    return os;
}

} // namespace VLK
