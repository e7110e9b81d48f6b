// The GL functions beyond OpenGL 1.1 that the libraries, tests, benchmarks
// and examples call, defined for Windows (opengl32.dll exports OpenGL 1.1
// only). Each forwards to the driver's function through its GLEntryPoint, so
// every caller keeps calling the ordinary gl* names declared by <GL/glext.h>.
// A function the tree starts to call is added here, in name order, with the
// prototype of <GL/glext.h>. These functions are part of vlk_ogl.dll's
// interface: image_runtime, the tests and users' programs link them from it,
// so they are exported like the library's classes.
#include "ogl/GL.h"
#include "ogl/OGLExport.h"
#include "ogl/internal/GLEntryPoint.h"

using VLK::OGL::GLEntryPoint;

extern "C" {

// Shows the pattern of the functions below: each has its own static entry, asks it for the address
// on every call and passes the arguments on unchanged. GL errors are not inspected here; callers
// still read them with glGetError.
VLK_OGL_API void APIENTRY glActiveTexture(GLenum texture)
{
    // The constexpr constructor lets this static be initialised before any code runs, so threads
    // arriving together share a ready object. The string is the lookup key and must spell the
    // function's own name: a wrong one would throw or fetch a function with another signature.
    static GLEntryPoint entry("glActiveTexture");
    // decltype takes the type from the prototype, calling convention included, so the cast follows
    // the declaration. The name is not evaluated there, so the function does not call itself.
    entry.function<decltype(glActiveTexture)>()(texture);
}

VLK_OGL_API void APIENTRY glAttachShader(GLuint program, GLuint shader)
{
    static GLEntryPoint entry("glAttachShader");
    entry.function<decltype(glAttachShader)>()(program, shader);
}

VLK_OGL_API void APIENTRY glBeginQuery(GLenum target, GLuint id)
{
    static GLEntryPoint entry("glBeginQuery");
    entry.function<decltype(glBeginQuery)>()(target, id);
}

VLK_OGL_API void APIENTRY glBindBuffer(GLenum target, GLuint buffer)
{
    static GLEntryPoint entry("glBindBuffer");
    entry.function<decltype(glBindBuffer)>()(target, buffer);
}

VLK_OGL_API void APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    static GLEntryPoint entry("glBindFramebuffer");
    entry.function<decltype(glBindFramebuffer)>()(target, framebuffer);
}

// A null `data` is passed on as it is and asks GL for storage with undefined contents.
VLK_OGL_API void APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    static GLEntryPoint entry("glBufferData");
    entry.function<decltype(glBufferData)>()(target, size, data, usage);
}

// A missing driver function throws here instead of returning 0, which callers can therefore read
// as GL's own sign of an error in the call.
VLK_OGL_API GLenum APIENTRY glCheckFramebufferStatus(GLenum target)
{
    static GLEntryPoint entry("glCheckFramebufferStatus");
    return entry.function<decltype(glCheckFramebufferStatus)>()(target);
}

VLK_OGL_API void APIENTRY glClampColor(GLenum target, GLenum clamp)
{
    static GLEntryPoint entry("glClampColor");
    entry.function<decltype(glClampColor)>()(target, clamp);
}

// The timeout is in nanoseconds and is not scaled: 1000000 waits for at most one millisecond.
VLK_OGL_API GLenum APIENTRY glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout)
{
    static GLEntryPoint entry("glClientWaitSync");
    return entry.function<decltype(glClientWaitSync)>()(sync, flags, timeout);
}

VLK_OGL_API void APIENTRY glCompileShader(GLuint shader)
{
    static GLEntryPoint entry("glCompileShader");
    entry.function<decltype(glCompileShader)>()(shader);
}

VLK_OGL_API GLuint APIENTRY glCreateProgram(void)
{
    static GLEntryPoint entry("glCreateProgram");
    // The first pair of parentheses obtains the driver's pointer and the second calls it with no
    // arguments.
    return entry.function<decltype(glCreateProgram)>()();
}

VLK_OGL_API GLuint APIENTRY glCreateShader(GLenum type)
{
    static GLEntryPoint entry("glCreateShader");
    return entry.function<decltype(glCreateShader)>()(type);
}

// The driver keeps both pointers after the call returns, so the callback and what `userParam`
// points to must outlive their registration. Messages then go straight from the driver to the
// callback, not through this forwarder.
VLK_OGL_API void APIENTRY glDebugMessageCallback(GLDEBUGPROC callback, const void* userParam)
{
    static GLEntryPoint entry("glDebugMessageCallback");
    entry.function<decltype(glDebugMessageCallback)>()(callback, userParam);
}

// A delete can be the first call through its entry, and then throws if no context is current; a
// destructor that deletes GL objects has to allow for that.
VLK_OGL_API void APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers)
{
    static GLEntryPoint entry("glDeleteBuffers");
    entry.function<decltype(glDeleteBuffers)>()(n, buffers);
}

VLK_OGL_API void APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers)
{
    static GLEntryPoint entry("glDeleteFramebuffers");
    entry.function<decltype(glDeleteFramebuffers)>()(n, framebuffers);
}

VLK_OGL_API void APIENTRY glDeleteProgram(GLuint program)
{
    static GLEntryPoint entry("glDeleteProgram");
    entry.function<decltype(glDeleteProgram)>()(program);
}

VLK_OGL_API void APIENTRY glDeleteQueries(GLsizei n, const GLuint* ids)
{
    static GLEntryPoint entry("glDeleteQueries");
    entry.function<decltype(glDeleteQueries)>()(n, ids);
}

VLK_OGL_API void APIENTRY glDeleteShader(GLuint shader)
{
    static GLEntryPoint entry("glDeleteShader");
    entry.function<decltype(glDeleteShader)>()(shader);
}

// A sync object is an opaque pointer, not an integer name, so this takes one handle rather than a
// count and an array.
VLK_OGL_API void APIENTRY glDeleteSync(GLsync sync)
{
    static GLEntryPoint entry("glDeleteSync");
    entry.function<decltype(glDeleteSync)>()(sync);
}

// Names no query: it ends the one that glBeginQuery started on the same target, so the two calls
// must pair up by target.
VLK_OGL_API void APIENTRY glEndQuery(GLenum target)
{
    static GLEntryPoint entry("glEndQuery");
    entry.function<decltype(glEndQuery)>()(target);
}

// The caller owns the returned handle and releases it with glDeleteSync.
VLK_OGL_API GLsync APIENTRY glFenceSync(GLenum condition, GLbitfield flags)
{
    static GLEntryPoint entry("glFenceSync");
    return entry.function<decltype(glFenceSync)>()(condition, flags);
}

VLK_OGL_API void APIENTRY glFramebufferTexture2D(
    GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level)
{
    static GLEntryPoint entry("glFramebufferTexture2D");
    entry.function<decltype(glFramebufferTexture2D)>()(target, attachment, textarget, texture, level);
}

// The driver writes `n` names, so the array must have room for them; its size cannot be checked
// here.
VLK_OGL_API void APIENTRY glGenBuffers(GLsizei n, GLuint* buffers)
{
    static GLEntryPoint entry("glGenBuffers");
    entry.function<decltype(glGenBuffers)>()(n, buffers);
}

VLK_OGL_API void APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers)
{
    static GLEntryPoint entry("glGenFramebuffers");
    entry.function<decltype(glGenFramebuffers)>()(n, framebuffers);
}

VLK_OGL_API void APIENTRY glGenQueries(GLsizei n, GLuint* ids)
{
    static GLEntryPoint entry("glGenQueries");
    entry.function<decltype(glGenQueries)>()(n, ids);
}

VLK_OGL_API void APIENTRY glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetBufferParameteriv");
    entry.function<decltype(glGetBufferParameteriv)>()(target, pname, params);
}

// `bufSize` includes the terminating null: 128 leaves room for 127 characters.
VLK_OGL_API void APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    static GLEntryPoint entry("glGetProgramInfoLog");
    entry.function<decltype(glGetProgramInfoLog)>()(program, bufSize, length, infoLog);
}

VLK_OGL_API void APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetProgramiv");
    entry.function<decltype(glGetProgramiv)>()(program, pname, params);
}

// Asking for GL_QUERY_RESULT can block until the result is ready, while GL_QUERY_RESULT_AVAILABLE
// only polls.
VLK_OGL_API void APIENTRY glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params)
{
    static GLEntryPoint entry("glGetQueryObjectuiv");
    entry.function<decltype(glGetQueryObjectuiv)>()(id, pname, params);
}

VLK_OGL_API void APIENTRY glGetQueryiv(GLenum target, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetQueryiv");
    entry.function<decltype(glGetQueryiv)>()(target, pname, params);
}

VLK_OGL_API void APIENTRY glGetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)
{
    static GLEntryPoint entry("glGetShaderInfoLog");
    entry.function<decltype(glGetShaderInfoLog)>()(shader, bufSize, length, infoLog);
}

VLK_OGL_API void APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params)
{
    static GLEntryPoint entry("glGetShaderiv");
    entry.function<decltype(glGetShaderiv)>()(shader, pname, params);
}

// The returned string belongs to the driver and must not be freed.
VLK_OGL_API const GLubyte* APIENTRY glGetStringi(GLenum name, GLuint index)
{
    static GLEntryPoint entry("glGetStringi");
    return entry.function<decltype(glGetStringi)>()(name, index);
}

// A result of -1 means no such active uniform. The glUniform functions below silently ignore that
// location, so a misspelt name raises no GL error.
VLK_OGL_API GLint APIENTRY glGetUniformLocation(GLuint program, const GLchar* name)
{
    static GLEntryPoint entry("glGetUniformLocation");
    return entry.function<decltype(glGetUniformLocation)>()(program, name);
}

// A name fresh from glGenBuffers is not yet a buffer and gives GL_FALSE until it is first bound.
VLK_OGL_API GLboolean APIENTRY glIsBuffer(GLuint buffer)
{
    static GLEntryPoint entry("glIsBuffer");
    return entry.function<decltype(glIsBuffer)>()(buffer);
}

VLK_OGL_API GLboolean APIENTRY glIsFramebuffer(GLuint framebuffer)
{
    static GLEntryPoint entry("glIsFramebuffer");
    return entry.function<decltype(glIsFramebuffer)>()(framebuffer);
}

VLK_OGL_API GLboolean APIENTRY glIsQuery(GLuint id)
{
    static GLEntryPoint entry("glIsQuery");
    return entry.function<decltype(glIsQuery)>()(id);
}

// Returns nothing about success; the caller reads the link status with glGetProgramiv and the
// reason with glGetProgramInfoLog.
VLK_OGL_API void APIENTRY glLinkProgram(GLuint program)
{
    static GLEntryPoint entry("glLinkProgram");
    entry.function<decltype(glLinkProgram)>()(program);
}

// The pointer is null on failure and otherwise valid only until glUnmapBuffer.
VLK_OGL_API void* APIENTRY glMapBuffer(GLenum target, GLenum access)
{
    static GLEntryPoint entry("glMapBuffer");
    return entry.function<decltype(glMapBuffer)>()(target, access);
}

VLK_OGL_API void APIENTRY glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q)
{
    static GLEntryPoint entry("glMultiTexCoord4f");
    entry.function<decltype(glMultiTexCoord4f)>()(target, s, t, r, q);
}

// A null `length` means that each string ends at its null character. The driver copies the source
// during the call, so the strings may be freed afterwards.
VLK_OGL_API void APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)
{
    static GLEntryPoint entry("glShaderSource");
    entry.function<decltype(glShaderSource)>()(shader, count, string, length);
}

// Texture3D's constructor allocates through this. `pixels` is forwarded without being read, as it
// is a buffer offset when an unpack buffer is bound.
VLK_OGL_API void APIENTRY glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
    GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels)
{
    static GLEntryPoint entry("glTexImage3D");
    entry.function<decltype(glTexImage3D)>()(
        target, level, internalformat, width, height, depth, border, format, type, pixels);
}

// Sets the value in the program in use, so glUseProgram has to come first.
VLK_OGL_API void APIENTRY glUniform1f(GLint location, GLfloat v0)
{
    static GLEntryPoint entry("glUniform1f");
    entry.function<decltype(glUniform1f)>()(location, v0);
}

VLK_OGL_API void APIENTRY glUniform1i(GLint location, GLint v0)
{
    static GLEntryPoint entry("glUniform1i");
    entry.function<decltype(glUniform1i)>()(location, v0);
}

VLK_OGL_API void APIENTRY glUniform2i(GLint location, GLint v0, GLint v1)
{
    static GLEntryPoint entry("glUniform2i");
    entry.function<decltype(glUniform2i)>()(location, v0, v1);
}

// GL_FALSE means that the buffer's contents were lost while mapped and must be written again, so
// the result should not be dropped.
VLK_OGL_API GLboolean APIENTRY glUnmapBuffer(GLenum target)
{
    static GLEntryPoint entry("glUnmapBuffer");
    return entry.function<decltype(glUnmapBuffer)>()(target);
}

// Program 0 returns a compatibility context to fixed-function drawing, where the texture units'
// enables and environments take effect.
VLK_OGL_API void APIENTRY glUseProgram(GLuint program)
{
    static GLEntryPoint entry("glUseProgram");
    entry.function<decltype(glUseProgram)>()(program);
}

} // extern "C"
