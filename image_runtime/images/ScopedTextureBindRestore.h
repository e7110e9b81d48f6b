#pragma once

#include "core/Exceptions.h"
#include "image_runtime/ImageRuntimeExport.h"
#include "ogl/Object.h"

namespace VLK {

// A piece of GL state held for the length of a scope; destroying it puts the
// state back. Abstract: only the guards derived from it are made.
class VLK_IMAGE_RUNTIME_API StateObject {
public:
    StateObject() = default;
    StateObject(const StateObject&) = delete;
    StateObject& operator=(const StateObject&) = delete;
    virtual ~StateObject() noexcept = 0;
};

inline StateObject::~StateObject() noexcept = default;

// Binds a texture to its target on the active unit and, at scope end, binds
// the name that was bound there before, also when the scope is left by an
// exception. Used for OGL::Texture2D and OGL::Texture2; the texture is not
// owned. The work is the GL wrapper's scoped binding (it keeps the previous
// name and the target); this is its name in the runtime.
// A null texture throws ParameterException and binds nothing.
template <class T> class ScopedTextureBindRestore final : public StateObject {
public:
    explicit ScopedTextureBindRestore(const T* texture)
        : oBinding_(requireTexture(texture))
    {
    }
    ~ScopedTextureBindRestore() noexcept override = default;

private:
    static const T& requireTexture(const T* texture)
    {
        if (texture == nullptr)
            raise<ParameterException>(
                "image_runtime/images/ScopedTextureBindRestore", __LINE__, "ScopedTextureBindRestore: null texture");
        return *texture;
    }

    OGL::ScopedBind oBinding_;
};

} // namespace VLK
