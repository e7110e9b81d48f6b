/*
 * Wraps a frame-buffer object so that a texture can be drawn into and read back, with the caller's
 * binding put back afterwards. attach() saves that binding, readPixels() works between attach()
 * and detach(), and detach() restores it.
 */
#include "FrameBuffer.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/FunctionTable.h"

#include <sstream>

namespace VLK::Pipeline {

namespace {
constexpr const char* kUnit = "examples/pipeline/FrameBuffer";
}

FrameBuffer::FrameBuffer() { OGL::ExtensionManager::Instance()->table().glGenFramebuffersEXT(1, &nName_); }

FrameBuffer::~FrameBuffer()
{
    // Detaching first brings the earlier binding back before the name is deleted.
    detach();
    OGL::ExtensionManager::Instance()->table().glDeleteFramebuffersEXT(1, &nName_);
}

void FrameBuffer::attach(const OGL::Texture2D& texture)
{
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    // Saved on the first attach alone: on a second one without a detach, this object's own name
    // would be recorded as the previous binding.
    if (!bAttached_)
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &nPrevious_);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, nName_);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture.objectID(), 0);
    bAttached_ = true;
    const GLenum status = gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
        // The status is already stored, so the caller's binding can be restored before the
        // exception leaves.
        detach();
        std::ostringstream message;
        message << "frame buffer incomplete: 0x" << std::hex << status;
        raise<InternalException>(kUnit, __LINE__, message.str());
    }
}

void FrameBuffer::detach()
{
    if (!bAttached_)
        return;
    const OGL::FunctionTable& gl = OGL::ExtensionManager::Instance()->table();
    // This call acts on the bound frame buffer, so it must come before the rebinding.
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(nPrevious_));
    bAttached_ = false;
}

void FrameBuffer::readPixels(int width, int height, GLenum format, GLenum type, void* pixels, int rowLength) const
{
    if (!bAttached_)
        raise<InternalException>(kUnit, __LINE__, "no texture attached");
    GLint previousRowLength = 0, previousAlignment = 0;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &previousRowLength);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    // With alignment 1 rows are not padded: three RGB8 pixels take 9 bytes, not 12. Both pack
    // settings belong to the context, hence the saving and restoring.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadPixels(0, 0, width, height, format, type, pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, previousRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
}

} // namespace VLK::Pipeline
