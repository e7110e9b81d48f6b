#pragma once

#include "core/Assert.h"

#include <exception>

namespace VLK {

// Runs `object.validate(completed)` when a mutating operation of the object
// ends, however it ends, in builds with debug checks (VLK_DEBUG_CHECKS); in
// other builds it does nothing. `completed` is false when the operation is
// leaving by an exception: invariants that only a finished operation restores
// (such as a cap) are then not asserted. validate() asserts with VLK_ASSERT.
// The texture pool and the shader manager open one at the top of each of
// their changing operations.
template <class T> class AutoValidate {
public:
    explicit AutoValidate(const T& object)
        : rObject_(object)
        , nUncaught_(std::uncaught_exceptions())
    {
    }
    ~AutoValidate()
    {
        if constexpr (kDebugChecks)
            rObject_.validate(std::uncaught_exceptions() == nUncaught_);
    }
    AutoValidate(const AutoValidate&) = delete;
    AutoValidate& operator=(const AutoValidate&) = delete;

private:
    const T& rObject_;
    int nUncaught_;
};

} // namespace VLK
