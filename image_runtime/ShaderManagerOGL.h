#pragma once

#include "core/Memory.h"

#include <cstdint>
#include <list>

namespace VLK {

namespace ImageRuntime {
class Library;
}
class ShaderProgramProxyOGL;

// The per-context cache of linked GLSL programs. Only ImageRuntime::Library
// creates managers, one for each initialisation context.
class ShaderManagerOGL {
public:
    ~ShaderManagerOGL() noexcept(false);

    // The manager of the device whose context shares with the current context.
    static ShaderManagerOGL* Instance();

private:
    friend class ImageRuntime::Library;

    ShaderManagerOGL();

    std::uint32_t n_MaxNumShaders;
    std::uint32_t n_ShaderThreshold;
    std::uint32_t n_Shaders;
    double d_MaxShaderAge;
    std::list<ShaderProgramProxyOGL*, VLKAllocator<ShaderProgramProxyOGL*>> l_ShaderPrograms;
};

} // namespace VLK
