/*
 * Takes Program through loading sources, linking, enabling and failing. Shader sources are handed
 * over first, and compile errors as well as link errors surface from link(). Its argument selects
 * between throwing an InternalException and just leaving isLinked() false.
 */
#include "core/Exceptions.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Program.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace VLK {
namespace OGL {
namespace {

class ProgramTest : public VLKTest::GLFixture { };

const char* const kVertex = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
const char* const kFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
const char* const kBrokenFragment = "#version 120\nvoid main() { gl_FragColor = undeclared; }\n";
// Declared and used but never defined: compiles, fails to link.
const char* const kUnresolvedFragment = "#version 120\nvec4 colour();\nvoid main() { gl_FragColor = colour(); }\n";

// Expects link(true) to throw from "ogl/Program" and returns the message. The sources must be
// loaded beforehand, outside the checked call.
std::string linkFailure(Program& program)
{
    return VLKTest::thrownMessage<InternalException>([&] { program.link(true); }, "ogl/Program");
}

TEST_F(ProgramTest, LinksAndBecomesTheCurrentProgram)
{
    const std::size_t before = Library::objectCounts().programs;
    Program program;
    EXPECT_EQ(Library::objectCounts().programs, before) << "construction makes no GL object";
    program.loadVertexShader(1, &kVertex, nullptr);
    // The vertex source is passed with null lengths, meaning zero-terminated, and this one with an
    // explicit length, so both forms are covered.
    const int length = static_cast<int>(std::char_traits<char>::length(kFragment));
    program.loadFragmentShader(1, &kFragment, &length);
    program.link(true);
    EXPECT_TRUE(program.isLinked());
    EXPECT_EQ(Library::objectCounts().programs, before + 1);
    program.enable();
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), program.objectID());
    Program::disable();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ProgramTest, FailuresCarryGLsInfoLog)
{
    const struct {
        const char* name;
        const char* fragment;
        const char* prefix;
    } kCases[] = {
        { "compile", kBrokenFragment, "Fragment shader compile failed:\n" },
        { "link", kUnresolvedFragment, "Program link failed:\n" },
    };
    for (const auto& c : kCases) {
        // A new Program per case keeps the log and link state of one failure out of the next.
        Program program;
        program.loadFragmentShader(1, &c.fragment, nullptr);
        const std::string message = linkFailure(program);
        EXPECT_FALSE(program.isLinked()) << c.name;
        EXPECT_EQ(message, std::string(program.infoLog().begin(), program.infoLog().end())) << c.name;
        // rfind with position 0 can match at the very start only, so a result of 0 means the
        // message begins with the prefix.
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << c.name << ": " << message;
        // The prefix ends in a newline, so at least two more characters must follow it; the bare
        // prefix would fail.
        EXPECT_GT(message.size(), std::string(c.prefix).size() + 1) << c.name << ": GL's log is in it";
    }
}

TEST_F(ProgramTest, LinkWithoutThrowingReportsThroughIsLinked)
{
    Program broken;
    broken.loadFragmentShader(1, &kBrokenFragment, nullptr);
    EXPECT_NO_THROW(broken.link(false));
    EXPECT_FALSE(broken.isLinked());

    // A fragment shader alone links under GLSL 1.20, because fixed-function processing stands in
    // for the vertex stage. It also shows that link(false) reports success and not just failure.
    Program fragmentOnly;
    fragmentOnly.loadFragmentShader(1, &kFragment, nullptr);
    fragmentOnly.link(false);
    EXPECT_TRUE(fragmentOnly.isLinked());
}

} // namespace
} // namespace OGL
} // namespace VLK
