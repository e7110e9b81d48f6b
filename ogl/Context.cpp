/*
 * Tracks which native context is current and which contexts share objects, leaving the platform
 * calls to WindowSystem. A derived class creates the native context and hands it over through
 * adopt, which also enters it into a share group. The destructor here destroys nothing native;
 * ContextOffscreen does that itself.
 */
#include "ogl/Context.h"

#include "core/Exceptions.h"
#include "ogl/OGLLibrary.h"

#include "ogl/internal/WindowSystem.h"

namespace VLK {
namespace OGL {

namespace {
constexpr const char* kUnit = "ogl/Context";
} // namespace

Context::~Context() = default;

void* Context::currentContext()
{
    return WindowSystem::currentContext();
}

void Context::releaseCurrent()
{
    WindowSystem::releaseCurrent();
}

void Context::makeCurrent() const
{
    if (WindowSystem::currentContext() == pvNativeContext_)
        return;
    if (!WindowSystem::makeCurrent(Library::display(), pvNativeContext_))
        raise<InternalException>(kUnit, __LINE__, WindowSystem::lastFailure());
}

bool Context::isSharingWithCurrentContext() const
{
    void* current = currentContext();
    if (current == nullptr)
        return false;
    // Answered before the group is consulted, so a context without a group still counts as sharing
    // with itself.
    if (current == pvNativeContext_)
        return true;
    return spShareGroup_ && spShareGroup_->contains(current);
}

void Context::adopt(void* nativeContext, const Context* shareWith)
{
    pvNativeContext_ = nativeContext;
    spShareGroup_ = ShareGroupRegistry::addContext(nativeContext, shareWith ? shareWith->pvNativeContext_ : nullptr);
}

} // namespace OGL
} // namespace VLK
