#pragma once

#include "ogl/ShareGroup.h"

namespace VLK {
namespace OGL {

// Base of the wrapper's textures, buffers and programs: the owner of one GL name.
// A copy would delete the name twice, so objects are move-only. The name is
// deleted in a context of the share group it was made in (see ShareGroupRegistry::runInGroup),
// never in an unrelated context that happens to be current.
class Object {
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&& other) noexcept;
    Object& operator=(Object&& other) noexcept;

    GLuint objectID() const { return nObjectID_; }
    GLenum target() const { return nTarget_; }
    // The name bound to target() in the current context now (for textures: on the active unit).
    GLuint getBoundID() const;
    bool isBound() const { return nObjectID_ != 0 && getBoundID() == nObjectID_; }

    const ShareGroupPtr& shareGroup() const { return spShareGroup_; }

    // The binding query (such as GL_TEXTURE_BINDING_2D) of a target.
    static GLenum BindingOf(GLenum target);

protected:
    // Takes a name just generated in the current context.
    Object(ShareGroupRegistry::Kind kind, GLenum target, GLuint name);
    // No name yet (objectID() 0, no target): for objects whose name is made
    // later, by adoptName. Makes no GL object and needs no context.
    explicit Object(ShareGroupRegistry::Kind kind);
    // Takes a name just made in the current context, whose share group is `group`.
    void adoptName(GLuint name, ShareGroupPtr group);

private:
    void deleteName() noexcept;

    ShareGroupRegistry::Kind eKind_;
    GLenum nTarget_;
    GLuint nObjectID_;
    ShareGroupPtr spShareGroup_;
};

// Binds an object (or a bare name) to its target, for textures on the active
// unit, for a scope and binds the previous name again afterwards, also when the
// scope is left by an exception. The one way the wrapper and the runtime bind
// for a scope; the object is not owned. Holds the previous name and the target only.
class ScopedBind {
public:
    explicit ScopedBind(const Object& object);
    // Binds `name` (0: none) to `target`, such as GL_PIXEL_UNPACK_BUFFER.
    ScopedBind(GLenum target, GLuint name);
    ~ScopedBind() noexcept;
    ScopedBind(const ScopedBind&) = delete;
    ScopedBind& operator=(const ScopedBind&) = delete;

private:
    GLuint nPrevious_;
    GLenum nTarget_;
};

} // namespace OGL
} // namespace VLK
