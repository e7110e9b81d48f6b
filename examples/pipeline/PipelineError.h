#pragma once

#include <stdexcept>
#include <string>

namespace VLK::Pipeline {

// Bad input from the user: a bad option, a missing or corrupt input file, an
// output directory that cannot be written. main() prints the message as one
// line on stderr and exits with status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The user interrupted the run (Ctrl-C); main() exits with status 130.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

} // namespace VLK::Pipeline
