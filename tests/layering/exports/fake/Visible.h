#pragma once

#include "core/CoreExport.h"

namespace VLK {
namespace Fake {

// The one exported class of the fixture library.
class VLK_DLL_EXPORT Visible {
public:
    int value() const;
};

} // namespace Fake
} // namespace VLK
