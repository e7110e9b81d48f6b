#pragma once

#include <string>

#include "core/Memory.h"

namespace VLK {

// Text whose storage comes from the tagged allocator, so that memory
// statistics account for it like for every other container.
using String = std::basic_string<char, std::char_traits<char>, VLKAllocator<char>>;

} // namespace VLK
