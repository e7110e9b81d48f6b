#pragma once

#include "core/Memory.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace VLK::Pipeline {

// Measures one stage with the steady clock.
class Stopwatch {
public:
    Stopwatch()
        : oStart_(std::chrono::steady_clock::now())
    {
    }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart_).count(); }

private:
    std::chrono::steady_clock::time_point oStart_;
};

// The report the pipeline prints on stdout when it is done: facts about the
// input, one line per stage with its time and throughput, the resource
// statistics, and the text dumps of the images, in sections in the order
// they were added.
class Summary {
public:
    // Throughput is shown in megapixels per second when `pixels` is not 0,
    // and in addition in MB/s when `bytes` is not 0.
    void addStage(const std::string& name, double seconds, std::size_t pixels, std::size_t bytes = 0);
    void addFact(const std::string& section, const std::string& key, const std::string& value);
    void addDump(const std::string& title, const std::string& text);

    void print(std::ostream& out) const;

private:
    struct Stage {
        std::string sName;
        double dSeconds;
        std::size_t nPixels, nBytes;
    };
    struct Fact {
        std::string sSection, sKey, sValue;
    };
    struct Dump {
        std::string sTitle, sText;
    };
    std::vector<Stage, VLKAllocator<Stage>> vStages_;
    std::vector<Fact, VLKAllocator<Fact>> vFacts_;
    std::vector<Dump, VLKAllocator<Dump>> vDumps_;
};

} // namespace VLK::Pipeline
