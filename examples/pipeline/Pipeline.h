#pragma once

#include "Options.h"

#include <iosfwd>

namespace VLK::Pipeline {

// The whole demonstration: read or generate the input, blur it on the CPU,
// write the result PNGs into the output directory and print the summary on
// `out`. Progress goes to stderr. Throws UsageError for bad input and
// Cancelled when Ctrl-C stopped the run; nothing is written under a final
// name then. Every tagged allocation of the run is released before the final
// accounting is printed.
void runPipeline(const Options& options, std::ostream& out);

} // namespace VLK::Pipeline
