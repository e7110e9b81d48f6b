/*
 * Manages a frame-buffer object with one colour attachment, and the size to render at.
 * Frame-buffer names are not shared between contexts, so each object remembers the context it was
 * made in, and attach, detach and status refuse to run in another. These three bind the frame
 * buffer temporarily and put the earlier binding back. ScopedFrameBufferBinding checks
 * completeness, binds the object for drawing and sets the viewport to the size that attach stored.
 */
#include "ogl/FrameBuffer.h"

#include "ogl/Context.h"
#include "ogl/ExtensionManager.h"
#include "ogl/ScopedState.h"
#include "ogl/TokenName.h"

#include <sstream>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/FrameBuffer";

const FunctionTable& gl()
{
    return ExtensionManager::Instance()->table();
}

} // namespace

FrameBuffer::FrameBuffer()
{
    void* context = Context::currentContext();
    if (context == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No GL context is current");
    // Goes through the table so that the new name is also entered in the registry for this
    // context.
    gl().glGenFramebuffersEXT(1, &nName_);
    pvContext_ = context;
    nContextId_ = ShareGroupRegistry::currentContextId();
}

FrameBuffer::~FrameBuffer()
{
    deleteName();
}

// The source is left with name 0, so its destructor deletes nothing and its checked operations
// throw.
FrameBuffer::FrameBuffer(FrameBuffer&& other) noexcept
    : nName_(std::exchange(other.nName_, 0))
    , pvContext_(std::exchange(other.pvContext_, nullptr))
    , nContextId_(std::exchange(other.nContextId_, 0))
    , nAttached_(std::exchange(other.nAttached_, 0))
    , nWidth_(std::exchange(other.nWidth_, 0))
    , nHeight_(std::exchange(other.nHeight_, 0))
{
}

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept
{
    if (this != &other) {
        // The old name must go before it is overwritten, or nothing could delete it any more. The
        // self-assignment test above keeps this from deleting the name about to be taken over.
        deleteName();
        nName_ = std::exchange(other.nName_, 0);
        pvContext_ = std::exchange(other.pvContext_, nullptr);
        nContextId_ = std::exchange(other.nContextId_, 0);
        nAttached_ = std::exchange(other.nAttached_, 0);
        nWidth_ = std::exchange(other.nWidth_, 0);
        nHeight_ = std::exchange(other.nHeight_, 0);
    }
    return *this;
}

// The only place a frame-buffer name is deleted.
void FrameBuffer::deleteName() noexcept
{
    if (nName_ == 0)
        return;
    // The context id is passed along because no check is made here that the owning context is
    // current; a destructor may run under another context or under none.
    ShareGroupRegistry::deleteContextNames(ShareGroupRegistry::KIND_FRAMEBUFFER, nContextId_, 1, &nName_);
    // Name 0 marks the object as empty, so a second call returns at once.
    nName_ = 0;
    pvContext_ = nullptr;
    nContextId_ = 0;
    nAttached_ = 0;
}

void FrameBuffer::requireOwnContext(const char* operation) const
{
    if (nName_ == 0)
        raise<InternalException>(kUnit, __LINE__, "Frame buffer moved from");
    void* current = Context::currentContext();
    if (current == pvContext_)
        return;
    if (current == nullptr)
        raise<InternalException>(kUnit, __LINE__, "No GL context is current");
    std::ostringstream message;
    message << operation << ": frame buffer " << nName_ << " belongs to context " << pvContext_
            << ", not to the current context " << current;
    raise<InternalException>(kUnit, __LINE__, message.str());
}

void FrameBuffer::attach(const Texture2D& texture, int level, unsigned width, unsigned height)
{
    requireOwnContext("FrameBuffer::attach");
    // The texture has its own check, since it may be used from any context that shares it, while
    // the frame buffer is tied to one.
    texture.requireUsableInCurrentContext(kUnit, __LINE__, "FrameBuffer::attach");
    // GL refuses a negative level (GL_INVALID_VALUE) and cannot render into a
    // level the texture lacks.
    if (level < 0 || static_cast<unsigned>(level) >= texture.levels()) {
        std::ostringstream message;
        message << "FrameBuffer::attach: level " << level << " is not a level of the texture, which has levels 0 to "
                << texture.levels() - 1;
        raise<ParameterException>(kUnit, __LINE__, message.str());
    }
    {
        // The inner block restores the earlier binding as soon as the attachment is made, before
        // the fields are updated.
        const ScopedFramebufferRestore saved;
        gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nName_);
        gl().glFramebufferTexture2DEXT(
            GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture.objectID(), level);
    }
    nAttached_ = texture.objectID();
    // Passing 0 x 0 selects the level's own size: level 1 of a 256 x 128 texture renders at 128 x
    // 64. Another size is stored as given and is not compared with the level.
    if (width == 0 && height == 0) {
        width = static_cast<unsigned>(texture.width(level));
        height = static_cast<unsigned>(texture.height(level));
    }
    nWidth_ = width;
    nHeight_ = height;
}

void FrameBuffer::detach()
{
    // Tested before the context check, so detaching an empty or moved-from object does nothing and
    // does not throw, whichever context is current.
    if (nName_ == 0 || nAttached_ == 0)
        return;
    requireOwnContext("FrameBuffer::detach");
    {
        const ScopedFramebufferRestore saved;
        gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nName_);
        gl().glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    }
    nAttached_ = 0;
    nWidth_ = 0;
    nHeight_ = 0;
}

GLenum FrameBuffer::status() const
{
    requireOwnContext("FrameBuffer::status");
    // Restores the earlier binding after the return value has been computed.
    const ScopedFramebufferRestore saved;
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nName_);
    return gl().glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

void FrameBuffer::checkComplete() const
{
    const GLenum result = status();
    if (result == GL_FRAMEBUFFER_COMPLETE_EXT)
        return;
    std::ostringstream message;
    // TokenName makes the code readable and the hexadecimal value follows, as in 0x8CD6 for an
    // incomplete attachment.
    message << "Frame buffer incomplete: " << TokenName(result) << " (0x" << std::hex << std::uppercase << result
            << ")";
    raise<InternalException>(kUnit, __LINE__, message.str());
}

ScopedFrameBufferBinding::ScopedFrameBufferBinding(const FrameBuffer& frameBuffer)
{
    // Comes before the bind, so an incomplete frame buffer or a wrong context throws while the
    // current binding and viewport are still untouched.
    frameBuffer.checkComplete();
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, frameBuffer.objectID());
    glViewport(0, 0, static_cast<GLsizei>(frameBuffer.renderWidth()), static_cast<GLsizei>(frameBuffer.renderHeight()));
}

} // namespace OGL
} // namespace VLK
