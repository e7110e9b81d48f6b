#pragma once

#include "ogl/Context.h"
#include "ogl/OGLExport.h"

namespace VLK {
namespace OGL {

// A headless desktop compatibility-profile context without any surface.
// Drawing goes to frame-buffer objects. The current context is left as it was.
class VLK_OGL_API ContextOffscreen : public Context {
public:
    // Shares objects with `share`, or with nothing when `share` is null.
    // Needs an initialised Library; throws InternalException when EGL fails.
    explicit ContextOffscreen(const Context* share);
    ~ContextOffscreen() override;
};

} // namespace OGL
} // namespace VLK
