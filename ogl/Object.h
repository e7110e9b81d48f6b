#pragma once

#include "ogl/OGLExport.h"
#include "ogl/ShareGroup.h"

#include <string>

namespace VLK {
namespace OGL {

// Base of the wrapper's textures, buffers and programs: the owner of one GL name.
// A copy would delete the name twice, so objects are move-only. The name is
// deleted in a context of the share group it was made in (see ShareGroupRegistry::runInGroup),
// never in an unrelated context that happens to be current.
class VLK_OGL_API Object {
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
    // True when the current context shares this object, so that GL calls on
    // objectID() reach this object and no other. An object without a name
    // has nothing to reach and counts as usable anywhere.
    bool isUsableInCurrentContext() const { return nObjectID_ == 0 || (spShareGroup_ && spShareGroup_->isCurrent()); }
    // Refuses to let `operation` reach GL with this object while the current
    // context does not share it: throws InternalException, raised in `unit` at
    // `line`, "No GL context is current" when none is, otherwise
    // "<operation>: " + shareGroupText() + ", which does not share with the
    // current context <handle>".
    void requireUsableInCurrentContext(const char* unit, int line, const char* operation) const
    {
        if (!isUsableInCurrentContext())
            raiseNotUsableHere(unit, line, operation);
    }

    // "texture 3 belongs to the share group of context <handle>" (buffer or
    // program for those kinds; "... to a share group whose contexts are all
    // gone" once they are), for messages that name where an object belongs.
    std::string shareGroupText() const;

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
    [[noreturn]] void raiseNotUsableHere(const char* unit, int line, const char* operation) const;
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
class VLK_OGL_API ScopedBind {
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
