#pragma once

#include "ogl/GL.h"

namespace VLK {
namespace OGL {

// GL entry points beyond OpenGL 1.1, reached as ExtensionManager::Instance()->table().glX(...).
// The generate and delete entries of queries and framebuffers also keep
// Library::objectCounts() up to date.
//
// GL_APPLE_fence does not exist on Mesa. glTestObjectAPPLE and glFinishObjectAPPLE
// are built on sync objects instead: each puts a fence behind every command
// issued so far, so a true test, or a finish that returned, means GL has
// finished every command issued so far, among them all that use the object.
// The object kind and name are accepted for any kind.
struct FunctionTable {
    PFNGLACTIVETEXTUREPROC glActiveTexture;
    PFNGLGENQUERIESPROC glGenQueries;
    PFNGLDELETEQUERIESPROC glDeleteQueries;
    PFNGLISQUERYPROC glIsQuery;
    PFNGLBEGINQUERYPROC glBeginQuery;
    PFNGLENDQUERYPROC glEndQuery;
    PFNGLGETQUERYOBJECTUIVPROC glGetQueryObjectuiv;
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
    PFNGLFINISHOBJECTAPPLEPROC glFinishObjectAPPLE;
    PFNGLTESTOBJECTAPPLEPROC glTestObjectAPPLE;
};

} // namespace OGL
} // namespace VLK
