#include "image_runtime/ShaderManagerOGL.h"

#include "image_runtime/ImageRuntimeLibrary.h"

namespace VLK {

ShaderManagerOGL::ShaderManagerOGL() : n_MaxNumShaders(128), n_ShaderThreshold(98), n_Shaders(0), d_MaxShaderAge(60.0) {}

ShaderManagerOGL::~ShaderManagerOGL() noexcept(false) = default;

ShaderManagerOGL* ShaderManagerOGL::Instance() { return ImageRuntime::Library::shaderManager(); }

} // namespace VLK
