/*
 * Builds a GLSL program in steps: each load compiles one shader and attaches it to a program name
 * made on first need, and link() joins what is attached. A compile error does not stop a load; it
 * sets a flag and adds to one log, which link() leaves for infoLog() or throws. Loads and links
 * need a current GL context, and a shader takes effect only at a link that follows its load.
 */
#include "ogl/Program.h"

#include "core/Exceptions.h"

#include <utility>

namespace VLK {
namespace OGL {

namespace {

constexpr const char* kUnit = "ogl/Program";

// Serves shaders and programs alike through the two passed GL getters. GL's length counts the
// terminating NUL but `written` does not, so "error" gives length 6, written 5, and the resize
// drops the NUL. No log gives an empty string.
template <class GetLength, class GetLog> String logOf(GLuint object, GetLength getLength, GetLog getLog)
{
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    String log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        GLsizei written = 0;
        getLog(object, length, &written, &log[0]);
        log.resize(static_cast<std::size_t>(written));
    }
    return log;
}

} // namespace

Program::Program()
    : Object(ShareGroupRegistry::KIND_PROGRAM)
{
}

Program::~Program() = default;

// std::move(other) hands only the Object part to the base, so the members here are still intact
// when read next. The source ends up unlinked and without a compile failure.
Program::Program(Program&& other) noexcept
    : Object(std::move(other))
    , bLinked_(std::exchange(other.bLinked_, false))
    , bCompileFailed_(std::exchange(other.bCompileFailed_, false))
    , sInfoLog_(std::move(other.sInfoLog_))
{
}

Program& Program::operator=(Program&& other) noexcept
{
    if (this != &other) {
        Object::operator=(std::move(other));
        bLinked_ = std::exchange(other.bLinked_, false);
        bCompileFailed_ = std::exchange(other.bCompileFailed_, false);
        sInfoLog_ = std::move(other.sInfoLog_);
    }
    return *this;
}

void Program::ensureProgram()
{
    if (objectID() != 0)
        return;
    // Taken before the name is made: currentGroup() throws when no context is current, and a throw
    // after glCreateProgram would leave a name that no object owns.
    ShareGroupPtr group = ShareGroupRegistry::currentGroup();
    GLuint name = glCreateProgram();
    if (name == 0)
        raise<InternalException>(kUnit, __LINE__, "glCreateProgram returned 0");
    adoptName(name, std::move(group));
}

void Program::loadVertexShader(int count, const char* const* sources, const int* lengths)
{
    loadShader(GL_VERTEX_SHADER, "Vertex", count, sources, lengths);
}

void Program::loadFragmentShader(int count, const char* const* sources, const int* lengths)
{
    loadShader(GL_FRAGMENT_SHADER, "Fragment", count, sources, lengths);
}

void Program::loadShader(GLenum kind, const char* label, int count, const char* const* sources, const int* lengths)
{
    ensureProgram();
    GLuint shader = glCreateShader(kind);
    if (shader == 0)
        raise<InternalException>(kUnit, __LINE__, "glCreateShader returned 0");
    glShaderSource(shader, count, sources, lengths);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        bCompileFailed_ = true;
        sInfoLog_ += label;
        sInfoLog_ += " shader compile failed:\n";
        sInfoLog_ += logOf(shader, glGetShaderiv, glGetShaderInfoLog);
        sInfoLog_ += "\n";
    }
    glAttachShader(objectID(), shader);
    // The program keeps the attached shader alive; it goes with the program.
    glDeleteShader(shader);
    // A shader attached after a link is not in the linked executable, so the program counts as
    // unlinked until link() runs again.
    bLinked_ = false;
}

void Program::link(bool throwOnError)
{
    ensureProgram();
    bLinked_ = false;
    // After a compile failure glLinkProgram is not called; the compile logs gathered by the loads
    // are the report.
    if (!bCompileFailed_) {
        glLinkProgram(objectID());
        GLint linked = GL_FALSE;
        glGetProgramiv(objectID(), GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) {
            bLinked_ = true;
            return;
        }
        sInfoLog_ += "Program link failed:\n";
        sInfoLog_ += logOf(objectID(), glGetProgramiv, glGetProgramInfoLog);
        sInfoLog_ += "\n";
    }
    if (throwOnError)
        raise<InternalException>(kUnit, __LINE__, std::string(sInfoLog_.begin(), sInfoLog_.end()));
}

void Program::enable() const
{
    glUseProgram(objectID());
}

void Program::disable()
{
    glUseProgram(0);
}

} // namespace OGL
} // namespace VLK
