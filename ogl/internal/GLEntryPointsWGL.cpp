// The GL functions beyond OpenGL 1.1 that the libraries, tests, benchmarks
// and examples call, defined for Windows (opengl32.dll exports OpenGL 1.1
// only). Each forwards to the driver's function through its GLEntryPoint, so
// every caller keeps calling the ordinary gl* names declared by <GL/glext.h>.
// A function the tree starts to call is added here, in name order, with the
// prototype of <GL/glext.h>. These functions are part of vlk_ogl.dll's
// interface: image_runtime, the tests and users' programs link them from it,
// so they are exported like the library's classes.
#include "ogl/GL.h"
#include "ogl/internal/GLEntryPoint.h"

using VLK::OGL::GLEntryPoint;

extern "C" {

void APIENTRY glActiveTexture(GLenum texture)
{
    static GLEntryPoint entry("glActiveTexture");
    entry.function<decltype(glActiveTexture)>()(texture);
}

void APIENTRY glAttachShader(GLuint program, GLuint shader)
{
    static GLEntryPoint entry("glAttachShader");
    entry.function<decltype(glAttachShader)>()(program, shader);
}

void APIENTRY glBeginQuery(GLenum target, GLuint id)
{
    static GLEntryPoint entry("glBeginQuery");
    entry.function<decltype(glBeginQuery)>()(target, id);
}

void APIENTRY glBindBuffer(GLenum target, GLuint buffer)
{
    static GLEntryPoint entry("glBindBuffer");
    entry.function<decltype(glBindBuffer)>()(target, buffer);
}

void APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    static GLEntryPoint entry("glBindFramebuffer");
    entry.function<decltype(glBindFramebuffer)>()(target, framebuffer);
}

void APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    static GLEntryPoint entry("glBufferData");
    entry.function<decltype(glBufferData)>()(target, size, data, usage);
}

GLenum APIENTRY glCheckFramebufferStatus(GLenum target)
{
    static GLEntryPoint entry("glCheckFramebufferStatus");
    return entry.function<decltype(glCheckFramebufferStatus)>()(target);
}

void APIENTRY glClampColor(GLenum target, GLenum clamp)
{
    static GLEntryPoint entry("glClampColor");
    entry.function<decltype(glClampColor)>()(target, clamp);
}

GLenum APIENTRY glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    static GLEntryPoint entry("glClientWaitSync");
    return entry.function<decltype(glClientWaitSync)>()(sync, flags, timeout);
}

void APIENTRY glCompileShader(GLuint shader)
{
    static GLEntryPoint entry("glCompileShader");
    entry.function<decltype(glCompileShader)>()(shader);
}

GLuint APIENTRY glCreateProgram(void)
{
    static GLEntryPoint entry("glCreateProgram");
    return entry.function<decltype(glCreateProgram)>()();
}

GLuint APIENTRY glCreateShader(GLenum type)
{
    static GLEntryPoint entry("glCreateShader");
    return entry.function<decltype(glCreateShader)>()(type);
}

void APIENTRY glDebugMessageCallback(GLDEBUGPROC callback, const void* userParam)
{
    static GLEntryPoint entry("glDebugMessageCallback");
    entry.function<decltype(glDebugMessageCallback)>()(callback, userParam);
}

void APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers)
{
    static GLEntryPoint entry("glDeleteBuffers");
    entry.function<decltype(glDeleteBuffers)>()(n, buffers);
}

void APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers)
{
    static GLEntryPoint entry("glDeleteFramebuffers");
    entry.function<decltype(glDeleteFramebuffers)>()(n, framebuffers);
}

void APIENTRY glDeleteProgram(GLuint program)
{
    static GLEntryPoint entry("glDeleteProgram");
    entry.function<decltype(glDeleteProgram)>()(program);
}

void APIENTRY glDeleteQueries(GLsizei n, const GLuint* ids)
{
    static GLEntryPoint entry("glDeleteQueries");
    entry.function<decltype(glDeleteQueries)>()(n, ids);
}

void APIENTRY glDeleteShader(GLuint shader)
{
    static GLEntryPoint entry("glDeleteShader");
    entry.function<decltype(glDeleteShader)>()(shader);
}

void APIENTRY glDeleteSync(GLsync sync)
{
    static GLEntryPoint entry("glDeleteSync");
    entry.function<decltype(glDeleteSync)>()(sync);
}

void APIENTRY glEndQuery(GLenum target)
{
    static GLEntryPoint entry("glEndQuery");
    entry.function<decltype(glEndQuery)>()(target);
}

GLsync APIENTRY glFenceSync(GLenum condition, GLbitfield flags)
{
    static GLEntryPoint entry("glFenceSync");
    return entry.function<decltype(glFenceSync)>()(condition, flags);
}

void APIENTRY glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    static GLEntryPoint entry("glFramebufferTexture2D");
    entry.function<decltype(glFramebufferTexture2D)>()(target, attachment, textarget, texture, level);
}

void APIENTRY glGenBuffers(GLsizei n, GLuint* buffers)
{
    static GLEntryPoint entry("glGenBuffers");
    entry.function<decltype(glGenBuffers)>()(n, buffers);
}

void APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers)
{
    static GLEntryPoint entry("glGenFramebuffers");
    entry.function<decltype(glGenFramebuffers)>()(n, framebuffers);
}

void APIENTRY glGenQueries(GLsizei n, GLuint* ids)
{
    static GLEntryPoint entry("glGenQueries");
    entry.function<decltype(glGenQueries)>()(n, ids);
}

void APIENTRY glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetBufferParameteriv");
    entry.function<decltype(glGetBufferParameteriv)>()(target, pname, params);
}

void APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    static GLEntryPoint entry("glGetProgramInfoLog");
    entry.function<decltype(glGetProgramInfoLog)>()(program, bufSize, length, infoLog);
}

void APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetProgramiv");
    entry.function<decltype(glGetProgramiv)>()(program, pname, params);
}

void APIENTRY glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params)
{
    static GLEntryPoint entry("glGetQueryObjectuiv");
    entry.function<decltype(glGetQueryObjectuiv)>()(id, pname, params);
}

void APIENTRY glGetQueryiv(GLenum target, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetQueryiv");
    entry.function<decltype(glGetQueryiv)>()(target, pname, params);
}

void APIENTRY glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    static GLEntryPoint entry("glGetShaderInfoLog");
    entry.function<decltype(glGetShaderInfoLog)>()(shader, bufSize, length, infoLog);
}

void APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetShaderiv");
    entry.function<decltype(glGetShaderiv)>()(shader, pname, params);
}

const GLubyte* APIENTRY glGetStringi(GLenum name, GLuint index)
{
    static GLEntryPoint entry("glGetStringi");
    return entry.function<decltype(glGetStringi)>()(name, index);
}

GLint APIENTRY glGetUniformLocation(GLuint program, const GLchar* name)
{
    static GLEntryPoint entry("glGetUniformLocation");
    return entry.function<decltype(glGetUniformLocation)>()(program, name);
}

GLboolean APIENTRY glIsBuffer(GLuint buffer)
{
    static GLEntryPoint entry("glIsBuffer");
    return entry.function<decltype(glIsBuffer)>()(buffer);
}

GLboolean APIENTRY glIsFramebuffer(GLuint framebuffer)
{
    static GLEntryPoint entry("glIsFramebuffer");
    return entry.function<decltype(glIsFramebuffer)>()(framebuffer);
}

GLboolean APIENTRY glIsQuery(GLuint id)
{
    static GLEntryPoint entry("glIsQuery");
    return entry.function<decltype(glIsQuery)>()(id);
}

void APIENTRY glLinkProgram(GLuint program)
{
    static GLEntryPoint entry("glLinkProgram");
    entry.function<decltype(glLinkProgram)>()(program);
}

void* APIENTRY glMapBuffer(GLenum target, GLenum access)
{
    static GLEntryPoint entry("glMapBuffer");
    return entry.function<decltype(glMapBuffer)>()(target, access);
}

void APIENTRY glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q)
{
    static GLEntryPoint entry("glMultiTexCoord4f");
    entry.function<decltype(glMultiTexCoord4f)>()(target, s, t, r, q);
}

void APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)
{
    static GLEntryPoint entry("glShaderSource");
    entry.function<decltype(glShaderSource)>()(shader, count, string, length);
}

void APIENTRY glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
    GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels)
{
    static GLEntryPoint entry("glTexImage3D");
    entry.function<decltype(glTexImage3D)>()(
        target, level, internalformat, width, height, depth, border, format, type, pixels);
}

void APIENTRY glUniform1f(GLint location, GLfloat v0)
{
    static GLEntryPoint entry("glUniform1f");
    entry.function<decltype(glUniform1f)>()(location, v0);
}

void APIENTRY glUniform1i(GLint location, GLint v0)
{
    static GLEntryPoint entry("glUniform1i");
    entry.function<decltype(glUniform1i)>()(location, v0);
}

void APIENTRY glUniform2i(GLint location, GLint v0, GLint v1)
{
    static GLEntryPoint entry("glUniform2i");
    entry.function<decltype(glUniform2i)>()(location, v0, v1);
}

GLboolean APIENTRY glUnmapBuffer(GLenum target)
{
    static GLEntryPoint entry("glUnmapBuffer");
    return entry.function<decltype(glUnmapBuffer)>()(target);
}

void APIENTRY glUseProgram(GLuint program)
{
    static GLEntryPoint entry("glUseProgram");
    entry.function<decltype(glUseProgram)>()(program);
}

} // extern "C"
