/*
 * Owns single GL names and binds them for a scope. An Object keeps its name together with the
 * share group it was made in; destruction, move assignment and adoptName all release the old name
 * through deleteName, which hands the deleter for the kind to ShareGroupRegistry::runInGroup. The
 * registry's count rises when a name is taken and falls in deleteName, while moves leave it alone.
 * ScopedBind relies on Object::BindingOf to find what to bind again.
 */
#include "ogl/Object.h"

#include "core/Exceptions.h"
#include "ogl/TokenName.h"
#include "ogl/internal/WindowSystem.h"

#include <sstream>
#include <utility>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/Object";

void deleteTexture(GLuint name)
{
    glDeleteTextures(1, &name);
}
void deleteBuffer(GLuint name)
{
    glDeleteBuffers(1, &name);
}
void deleteProgram(GLuint name)
{
    glDeleteProgram(name);
}

using Deleter = void (*)(GLuint);

// Any kind other than buffer and program counts as a texture, so a new kind needs its own case
// here and in kindName.
Deleter deleterOf(ShareGroupRegistry::Kind kind)
{
    switch (kind) {
    case ShareGroupRegistry::KIND_BUFFER:
        return deleteBuffer;
    case ShareGroupRegistry::KIND_PROGRAM:
        return deleteProgram;
    default:
        return deleteTexture;
    }
}

// A buffer target added to Object::BindingOf belongs here too; otherwise ScopedBind would pass it
// to glBindTexture.
bool isBufferTarget(GLenum target)
{
    return target == GL_PIXEL_UNPACK_BUFFER || target == GL_PIXEL_PACK_BUFFER || target == GL_ARRAY_BUFFER
        || target == GL_ELEMENT_ARRAY_BUFFER;
}

const char* kindName(ShareGroupRegistry::Kind kind)
{
    switch (kind) {
    case ShareGroupRegistry::KIND_BUFFER:
        return "buffer";
    case ShareGroupRegistry::KIND_PROGRAM:
        return "program";
    default:
        return "texture";
    }
}

GLuint boundName(GLenum target)
{
    GLint bound = 0;
    glGetIntegerv(Object::BindingOf(target), &bound);
    return static_cast<GLuint>(bound);
}

} // namespace

Object::Object(ShareGroupRegistry::Kind kind, GLenum target, GLuint name)
    : eKind_(kind)
    , nTarget_(target)
    , nObjectID_(name)
    , spShareGroup_(ShareGroupRegistry::currentGroup())
{
    ShareGroupRegistry::count(eKind_, +1);
}

Object::Object(ShareGroupRegistry::Kind kind)
    : eKind_(kind)
    , nTarget_(0)
    , nObjectID_(0)
{
}

void Object::adoptName(GLuint name, ShareGroupPtr group)
{
    // Runs while the old group is still stored, since the old name has to be deleted there.
    // nTarget_ stays as it was.
    deleteName();
    nObjectID_ = name;
    spShareGroup_ = std::move(group);
    ShareGroupRegistry::count(eKind_, +1);
}

Object::~Object()
{
    deleteName();
}

Object::Object(Object&& other) noexcept
    : eKind_(other.eKind_)
    , nTarget_(other.nTarget_)
    , nObjectID_(std::exchange(other.nObjectID_, 0))
    , spShareGroup_(std::move(other.spShareGroup_))
{
}

Object& Object::operator=(Object&& other) noexcept
{
    if (this != &other) {
        // Has to precede the assignments below: deleteName picks the deleter and the group from
        // the old members.
        deleteName();
        eKind_ = other.eKind_;
        nTarget_ = other.nTarget_;
        nObjectID_ = std::exchange(other.nObjectID_, 0);
        spShareGroup_ = std::move(other.spShareGroup_);
    }
    return *this;
}

void Object::deleteName() noexcept
{
    // Name 0 marks an object that was moved from or never named, so nothing is deleted or counted
    // down twice.
    if (nObjectID_ == 0)
        return;
    ShareGroupRegistry::runInGroup(spShareGroup_, deleterOf(eKind_), nObjectID_);
    ShareGroupRegistry::count(eKind_, -1);
    nObjectID_ = 0;
    spShareGroup_.reset();
}

std::string Object::shareGroupText() const
{
    std::ostringstream text;
    text << kindName(eKind_) << " " << nObjectID_;
    // decltype does not evaluate its operand, so a null group is not dereferenced; it yields an
    // empty list and the "all gone" text.
    const auto members = spShareGroup_ ? spShareGroup_->members() : decltype(spShareGroup_->members())();
    if (members.empty())
        text << " belongs to a share group whose contexts are all gone";
    else
        text << " belongs to the share group of context " << members.front();
    return text.str();
}

void Object::raiseNotUsableHere(const char* unit, int line, const char* operation) const
{
    void* current = WindowSystem::currentContext();
    if (current == nullptr)
        raise<InternalException>(unit, line, "No GL context is current");
    std::ostringstream message;
    message << operation << ": " << shareGroupText() << ", which does not share with the current context " << current;
    raise<InternalException>(unit, line, message.str());
}

// Throws through BindingOf when the target is 0, as in an object built without a name; isBound
// avoids this by testing the name first.
GLuint Object::getBoundID() const
{
    return boundName(nTarget_);
}

GLenum Object::BindingOf(GLenum target)
{
    switch (target) {
    case GL_TEXTURE_1D:
        return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_2D:
        return GL_TEXTURE_BINDING_2D;
    case GL_TEXTURE_3D:
        return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_RECTANGLE:
        return GL_TEXTURE_BINDING_RECTANGLE;
    case GL_PIXEL_UNPACK_BUFFER:
        return GL_PIXEL_UNPACK_BUFFER_BINDING;
    case GL_PIXEL_PACK_BUFFER:
        return GL_PIXEL_PACK_BUFFER_BINDING;
    case GL_ARRAY_BUFFER:
        return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
        return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    default:
        raise<InternalException>(kUnit, __LINE__, "Object::BindingOf: unknown target " + TokenName(target));
    }
}

ScopedBind::ScopedBind(const Object& object)
    : ScopedBind(object.target(), object.objectID())
{
}

// The previous name is read before the bind, and an unknown target throws there with no binding
// changed. With texture 5 bound, ScopedBind(GL_TEXTURE_2D, 8) stores 5, binds 8, and the
// destructor binds 5 again.
ScopedBind::ScopedBind(GLenum target, GLuint name)
    : nPrevious_(boundName(target))
    , nTarget_(target)
{
    if (isBufferTarget(nTarget_))
        glBindBuffer(nTarget_, name);
    else
        glBindTexture(nTarget_, name);
}

// Acts on whatever context and texture unit are current now, so both must be the ones the scope
// began with.
ScopedBind::~ScopedBind() noexcept
{
    if (isBufferTarget(nTarget_))
        glBindBuffer(nTarget_, nPrevious_);
    else
        glBindTexture(nTarget_, nPrevious_);
}

} // namespace OGL
} // namespace VLK
