#pragma once

#include "ogl/GL.h"

#include <cstdint>

namespace VLK {

// A piece of GL state held for the length of a scope; destroying it puts the
// state back. Abstract: only the guards derived from it are made.
class StateObject {
public:
    StateObject() = default;
    StateObject(const StateObject&) = delete;
    StateObject& operator=(const StateObject&) = delete;
    virtual ~StateObject() = 0;
};

inline StateObject::~StateObject() = default;

// Binds a texture to its target on the active unit and, at scope end, binds
// the name that was bound there before, also when the scope is left by an
// exception. Used for OGL::Texture2D and OGL::Texture2; the texture is not owned.
template <class T> class ScopedTextureBindRestore : public StateObject {
public:
    explicit ScopedTextureBindRestore(const T* texture)
        : nPreviousName_(texture->getBoundID())
        , nTarget_(texture->target())
    {
        glBindTexture(nTarget_, texture->objectID());
    }
    ~ScopedTextureBindRestore() override { glBindTexture(nTarget_, nPreviousName_); }

private:
    std::uint32_t nPreviousName_;
    std::uint32_t nTarget_;
};

} // namespace VLK
