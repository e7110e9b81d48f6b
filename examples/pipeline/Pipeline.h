#pragma once

#include "Options.h"

#include <iosfwd>

namespace VLK::Pipeline {

// The whole demonstration: read or generate the input, blur it on the CPU
// and on the GPU, write the result PNGs into the output directory (made once
// the input has been read) and print the summary on `out`. Progress goes to
// stderr. Throws UsageError for bad input (a picture beyond
// options.nMemoryLimit included, refused before its pixels exist) and
// Cancelled when a signal stopped the run; the files under the final names
// are then as they were before (OutputSet). Every tagged allocation of the
// run is released before the final accounting is printed.
void runPipeline(const Options& options, std::ostream& out);

} // namespace VLK::Pipeline
