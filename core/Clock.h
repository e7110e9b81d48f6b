#pragma once

#include "core/CoreExport.h"

namespace VLK {

// The framework's seconds clock: seconds from an arbitrary origin, shared by
// the whole process (the shader manager stamps locks with it, the texture pool
// the returns of free textures). By default a steady, monotonic clock that no
// change of the wall clock moves; tests install their own source so that
// nothing waits for real time. Reading and installing are safe from any thread.
class VLK_CORE_API Clock {
public:
    using Source = double (*)();

    static double Seconds();
    // Installs a source (null: the steady clock again) and returns the one before.
    static Source setSource(Source source);
    // The steady clock itself, whatever source is installed.
    static double SteadySeconds();

    Clock() = delete;
};

} // namespace VLK
