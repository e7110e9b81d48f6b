/*
 * Copies the thread's binding from WindowSystem at construction and hands the four values back at
 * destruction, in the order display, draw surface, read surface, context.
 */
#include "ogl/ScopedContextWrapper.h"

#include "ogl/internal/WindowSystem.h"

namespace VLK {
namespace OGL {

ScopedContextWrapper::ScopedContextWrapper()
{
    const WindowSystem::Binding binding = WindowSystem::currentBinding();
    pvDisplay_ = binding.pvDisplay_;
    pvDrawSurface_ = binding.pvDrawSurface_;
    pvReadSurface_ = binding.pvReadSurface_;
    pvContext_ = binding.pvContext_;
}

ScopedContextWrapper::~ScopedContextWrapper()
{
    WindowSystem::restoreBinding({ pvDisplay_, pvDrawSurface_, pvReadSurface_, pvContext_ });
}

} // namespace OGL
} // namespace VLK
