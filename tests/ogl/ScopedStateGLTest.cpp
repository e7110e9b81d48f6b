/*
 * Puts the scoped state guards to work in a live GL context and checks that they give the caller's
 * state back. The two exception tests follow one path: set caller state away from the defaults,
 * take a snapshot, open the guards and change the state, throw, then compare a second snapshot
 * with the first. One snapshot type covers matrices, capabilities, frame buffers and viewport; the
 * other covers clear colour, program, texture bindings and pixel packing. The remaining tests look
 * at nesting, at a real pixel read, and at arguments that must be refused without touching
 * anything.
 */
#include "ogl/ScopedState.h"

#include "core/Exceptions.h"
#include "ogl/ExtensionManager.h"
#include "ogl/Program.h"
#include "ogl/ScopedActiveUnit.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

// When GL rejects `name` it writes nothing and only records an error, so the result is then 0 and
// the failure shows at the next glGetError.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// `query` names the stack to read, so the result does not depend on the current matrix mode. GL
// returns columns first, which puts a translation along x in element 12.
std::array<GLfloat, 16> matrix(GLenum query)
{
    std::array<GLfloat, 16> m {};
    glGetFloatv(query, m.data());
    return m;
}

// Every piece of state the guards keep, as it is now.
struct GuardedState {
    std::array<GLfloat, 16> projection, modelView;
    // The depths count entries: 1 on an untouched matrix stack, 0 on an untouched attribute stack.
    // They reveal a push left behind or a pop too many even when the matrices on top happen to be
    // equal.
    GLint matrixMode, projectionDepth, modelViewDepth, attribDepth, drawFramebuffer, readFramebuffer, activeUnit;
    GLboolean blend, rectangleOnUnit2;
    std::array<GLint, 4> viewport;
    std::array<GLfloat, 4> texCoord0;

    // Leaves the context as it was found: the active unit is recorded first, moved for the two
    // queries that depend on it, and put back. Otherwise taking a snapshot would itself change
    // what the next one sees.
    static GuardedState now()
    {
        GuardedState s {};
        s.projection = matrix(GL_PROJECTION_MATRIX);
        s.modelView = matrix(GL_MODELVIEW_MATRIX);
        s.matrixMode = integer(GL_MATRIX_MODE);
        s.projectionDepth = integer(GL_PROJECTION_STACK_DEPTH);
        s.modelViewDepth = integer(GL_MODELVIEW_STACK_DEPTH);
        s.attribDepth = integer(GL_ATTRIB_STACK_DEPTH);
        s.drawFramebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        s.readFramebuffer = integer(GL_READ_FRAMEBUFFER_BINDING);
        s.activeUnit = integer(GL_ACTIVE_TEXTURE);
        s.blend = glIsEnabled(GL_BLEND);
        // The rectangle enable belongs to the active unit, so unit 2 has to be selected before
        // asking. It is the unit that the capability guard in the test names.
        glActiveTexture(GL_TEXTURE2);
        s.rectangleOnUnit2 = glIsEnabled(GL_TEXTURE_RECTANGLE);
        // The current texture coordinate is also reported for the active unit.
        glActiveTexture(GL_TEXTURE0);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord0.data());
        glActiveTexture(static_cast<GLenum>(s.activeUnit));
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        return s;
    }
    // Floats are compared without a tolerance, so a guard has to bring back the very values GL
    // reported before, not close ones.
    bool operator==(const GuardedState& o) const
    {
        return projection == o.projection && modelView == o.modelView && matrixMode == o.matrixMode
            && projectionDepth == o.projectionDepth && modelViewDepth == o.modelViewDepth
            && attribDepth == o.attribDepth && drawFramebuffer == o.drawFramebuffer
            && readFramebuffer == o.readFramebuffer && activeUnit == o.activeUnit && blend == o.blend
            && rectangleOnUnit2 == o.rectangleOnUnit2 && viewport == o.viewport && texCoord0 == o.texCoord0;
    }
};

class ScopedStateTest : public VLKTest::GLFixture {
protected:
    // The base class goes first because generating names needs the context it provides; TearDown
    // runs in the opposite order for the same reason.
    void SetUp() override
    {
        GLFixture::SetUp();
        ExtensionManager::Instance()->table().glGenFramebuffersEXT(2, aFramebuffers_);
    }
    void TearDown() override
    {
        ExtensionManager::Instance()->table().glDeleteFramebuffersEXT(2, aFramebuffers_);
        GLFixture::TearDown();
    }

    // Caller state that differs from every default, with the matrix stacks
    // full when `fullStacks`.
    void setCallerState(bool fullStacks)
    {
        const FunctionTable& gl = ExtensionManager::Instance()->table();
        // Draw and read get different names, so restoring one saved name to both bindings would
        // not pass the comparison.
        gl.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, aFramebuffers_[0]);
        gl.glBindFramebufferEXT(GL_READ_FRAMEBUFFER, aFramebuffers_[1]);
        for (GLenum mode : { GL_PROJECTION, GL_MODELVIEW }) {
            glMatrixMode(mode);
            // The depth already includes the entry GL starts with, hence the push loop from 1. A
            // maximum of 32 gives 31 pushes and an exactly full stack, where one more push would
            // overflow; a depth of 1 gives none.
            const GLint depth = fullStacks
                ? integer(mode == GL_PROJECTION ? GL_MAX_PROJECTION_STACK_DEPTH : GL_MAX_MODELVIEW_STACK_DEPTH)
                : 1;
            for (GLint n = 1; n < depth; ++n)
                glPushMatrix();
            // Only the top entry is moved, after the pushes, so losing it would expose a different
            // matrix as well as a smaller depth. The offsets 3 and 5 keep the two stacks
            // distinguishable.
            glTranslatef(mode == GL_PROJECTION ? 3.0f : 5.0f, 0.0f, 0.0f);
        }
        // Neither matrix guard uses this mode, so a mode left behind by one of them cannot pass
        // for the caller's.
        glMatrixMode(GL_TEXTURE);
        glEnable(GL_BLEND);
        glViewport(1, 2, 3, 4);
        glMultiTexCoord4f(GL_TEXTURE0, 0.25f, 0.5f, 0.75f, 1.0f);
        // Selected last, and used by none of the guards, so one that switches units and does not
        // switch back is noticed.
        glActiveTexture(GL_TEXTURE5);
    }

    // Needed between the passes of the test: glTranslatef multiplies onto the matrix already on
    // top, and the pushes count from a stack with one entry.
    void resetCallerState()
    {
        for (GLenum mode : { GL_PROJECTION, GL_MODELVIEW }) {
            glMatrixMode(mode);
            // Stops at one entry because GL refuses to pop the last one. Asking for the depth each
            // time suits both the full and the single-entry case.
            while (integer(mode == GL_PROJECTION ? GL_PROJECTION_STACK_DEPTH : GL_MODELVIEW_STACK_DEPTH) > 1)
                glPopMatrix();
            glLoadIdentity();
        }
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }

    // The first is the caller's draw frame buffer, the second its read frame buffer. Only the
    // bindings matter here, so neither gets an attachment.
    GLuint aFramebuffers_[2] = {};
};

// Each guard changes its state for the scope and gives it back when the
// scope is left by an exception, with the caller's matrix stacks full: no
// GL_STACK_OVERFLOW, no entry of the caller's popped.
TEST_F(ScopedStateTest, EachGuardRestoresItsStateAlsoOnAnExceptionWithFullStacks)
{
    for (bool fullStacks : { false, true }) {
        SCOPED_TRACE(fullStacks ? "full stacks" : "one entry each");
        setCallerState(fullStacks);
        const GuardedState before = GuardedState::now();
        try {
            // Declared first and therefore destroyed last. The matrix guards leave their own modes
            // current, and only after them can this one bring GL_TEXTURE back.
            ScopedMatrixMode mode;
            ScopedMatrix projection(GL_PROJECTION);
            EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
            glLoadIdentity();
            glOrtho(0, 10, 0, 10, -1, 1);
            // On the second pass the caller has filled both stacks, so a plain glPushMatrix in a
            // guard would record an overflow that the glGetError after the scope finds.
            ScopedMatrix modelView(GL_MODELVIEW);
            glLoadIdentity();
            ScopedCapability blend(GL_BLEND, false);
            EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
            // The last argument is the unit to act on. Unit 5 has to be active again as soon as
            // the constructor returns, not just after the scope.
            ScopedCapability rectangle(GL_TEXTURE_RECTANGLE, true, 2);
            EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
            ScopedFramebufferRestore framebuffers;
            // This target replaces the draw and the read binding together, while the caller had
            // two different names there, so both have to be remembered.
            ExtensionManager::Instance()->table().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            ScopedViewport viewport;
            glViewport(0, 0, 10, 10);
            ScopedTexCoord0 texCoord;
            // Sets unit 0 whatever unit is active, and fills in 0 and 1 for the two components not
            // given. The caller's third component, 0.75, is lost too, so all four need restoring.
            glTexCoord2f(9.0f, 9.0f);
            // Shows that the scope really changed something; calls without effect would otherwise
            // let the comparison after it pass.
            EXPECT_FALSE(GuardedState::now() == before);
            // Unwinding destroys the guards in reverse order of declaration before the empty
            // handler is entered.
            throw std::runtime_error("leaving the scope");
        } catch (const std::runtime_error&) {
        }
        // GL keeps an error until it is asked for, so this also covers the calls made while the
        // guards were being destroyed.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(GuardedState::now() == before);
        resetCallerState();
    }
}

// A matrix guard leaves its own mode current, so that two nested guards end
// with the first one's mode; only ScopedMatrixMode gives the caller's back.
TEST_F(ScopedStateTest, MatrixGuardsLeaveTheirModeCurrentAndRefuseOtherEnums)
{
    glMatrixMode(GL_TEXTURE);
    {
        ScopedMatrix projection(GL_PROJECTION);
        // Destroyed before `projection`, so GL_MODELVIEW is current for a moment and GL_PROJECTION
        // is what remains.
        ScopedMatrix modelView(GL_MODELVIEW);
    }
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    // GL_BLEND is a real GL enum but names no matrix stack. The mode read afterwards shows that
    // the refused constructor left it alone.
    VLKTest::expectThrow<ParameterException>(
        [] { ScopedMatrix blend(GL_BLEND); }, "ogl/ScopedState", "ScopedMatrix: not a matrix mode");
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_PROJECTION);
    glMatrixMode(GL_MODELVIEW);
}

// The pack parameters in the order they are read back below.
constexpr GLenum kPackParameters[] = { GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS,
    GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST };

// Element i belongs to kPackParameters[i], so the result can be compared with a literal written in
// that order.
std::vector<GLint> packState()
{
    std::vector<GLint> values;
    for (GLenum name : kPackParameters)
        values.push_back(integer(name));
    return values;
}

// `binding` is a query such as GL_TEXTURE_BINDING_2D, not a texture target. The active unit is put
// back, so the tests can call this inside a guarded scope without disturbing what they check.
GLint boundOnUnit(unsigned unit, GLenum binding)
{
    const GLint active = integer(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint name = integer(binding);
    glActiveTexture(static_cast<GLenum>(active));
    return name;
}

// The state of the transfer and draw guards, as it is now.
struct TransferState {
    std::array<GLfloat, 4> clearColour;
    GLint program, activeUnit, unit2Texture2D, unit3Rectangle, clampReadColour;
    std::vector<GLint> pack;

    static TransferState now()
    {
        TransferState s {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColour.data());
        s.program = integer(GL_CURRENT_PROGRAM);
        s.activeUnit = integer(GL_ACTIVE_TEXTURE);
        s.unit2Texture2D = boundOnUnit(2, GL_TEXTURE_BINDING_2D);
        s.unit3Rectangle = boundOnUnit(3, GL_TEXTURE_BINDING_RECTANGLE);
        s.clampReadColour = integer(GL_CLAMP_READ_COLOR);
        s.pack = packState();
        return s;
    }
    bool operator==(const TransferState& o) const
    {
        return clearColour == o.clearColour && program == o.program && activeUnit == o.activeUnit
            && unit2Texture2D == o.unit2Texture2D && unit3Rectangle == o.unit3Rectangle
            && clampReadColour == o.clampReadColour && pack == o.pack;
    }
};

class TransferGuardTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        // This only reserves names. Each gets its target at the first bind and keeps it, so a name
        // bound as a rectangle cannot serve as a 2D texture later in the same test.
        glGenTextures(4, aTextures_);
    }
    void TearDown() override
    {
        glDeleteTextures(4, aTextures_);
        GLFixture::TearDown();
    }

    // Caller state that differs from every default and from what the guards set.
    void setCallerState(const Program& program)
    {
        glClearColor(0.125f, 0.25f, 0.5f, 0.75f);
        program.enable();
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, aTextures_[0]);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_RECTANGLE, aTextures_[1]);
        glActiveTexture(GL_TEXTURE5);
        glClampColor(GL_CLAMP_READ_COLOR, GL_TRUE);
        // In the order of kPackParameters: row length 7, alignment 2, skip 3 pixels, 4 rows and 6
        // images, image height 5, both flags on. GL starts with alignment 4 and everything else 0
        // or false, so no entry equals its default.
        const GLint callerPack[] = { 7, 2, 3, 4, 5, 6, GL_TRUE, GL_TRUE };
        for (std::size_t i = 0; i < std::size(kPackParameters); ++i)
            glPixelStorei(kPackParameters[i], callerPack[i]);
    }

    void resetCallerState()
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        Program::disable();
        for (unsigned unit : { 2u, 3u }) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY);
        const GLint defaults[] = { 0, 4, 0, 0, 0, 0, GL_FALSE, GL_FALSE };
        for (std::size_t i = 0; i < std::size(kPackParameters); ++i)
            glPixelStorei(kPackParameters[i], defaults[i]);
    }

    // The first two are the caller's bindings on units 2 and 3; the other two are for the tests to
    // bind on top.
    GLuint aTextures_[4] = {};
};

// The clear colour, program, unit binding, pack and read-clamp guards each
// set or keep their state for the scope and give the caller's back when the
// scope is left by an exception; the unit binds leave the active unit alone,
// and two on one unit end with the caller's name.
TEST_F(TransferGuardTest, EachGuardRestoresItsStateAlsoOnAnException)
{
    Program callerProgram;
    // Has to come before setCallerState enables the program, since GL refuses to use one that has
    // not been linked.
    callerProgram.link(true);
    setCallerState(callerProgram);
    const TransferState before = TransferState::now();
    try {
        ScopedClearColor clearColour;
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        ScopedProgram program;
        Program::disable();
        ScopedUnitBind outer(2, GL_TEXTURE_2D, aTextures_[2]);
        // Unit 2 goes from aTextures_[0] to [2] to [3] on the way in. Destruction in reverse order
        // brings back [2] and then [0].
        ScopedUnitBind inner(2, GL_TEXTURE_2D, aTextures_[3]);
        // Name 0 is a valid argument and unbinds the rectangle texture for the scope.
        ScopedUnitBind rectangle(3, GL_TEXTURE_RECTANGLE, 0);
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
        EXPECT_EQ(boundOnUnit(2, GL_TEXTURE_BINDING_2D), static_cast<GLint>(aTextures_[3]));
        EXPECT_EQ(boundOnUnit(3, GL_TEXTURE_BINDING_RECTANGLE), 0);
        ScopedPackParameters pack(16, 4);
        // Only row length and alignment were passed; the six other parameters must have been set
        // to their defaults, not left at the caller's values.
        EXPECT_EQ(packState(), (std::vector<GLint> { 16, 4, 0, 0, 0, 0, GL_FALSE, GL_FALSE }));
        ScopedClampReadColor clamp(GL_FIXED_ONLY);
        EXPECT_EQ(integer(GL_CLAMP_READ_COLOR), GL_FIXED_ONLY);
        EXPECT_FALSE(TransferState::now() == before);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(TransferState::now() == before);
    resetCallerState();
}

// Under the pack guard a read lands rows `rowLength` pixels apart from the
// first byte, whatever skips, alignment and byte swapping the caller left.
TEST_F(TransferGuardTest, APackGuardedReadIgnoresTheCallersPackState)
{
    Program callerProgram;
    callerProgram.link(true);
    setCallerState(callerProgram);
    const std::vector<GLint> callerPack = packState();

    const std::uint8_t texels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, //
        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 };
    // setCallerState leaves unit 5 active; working on unit 0 keeps the caller's bindings on units
    // 2 and 3 out of the way.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, aTextures_[2]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 3, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    const FunctionTable& gl = ExtensionManager::Instance()->table();
    GLuint framebuffer = 0;
    gl.glGenFramebuffersEXT(1, &framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, aTextures_[2], 0);

    // Rows of 5 pixels, 3 of them read: 8 bytes left untouched after each row.
    // Room for where the caller's pack state would put the texels.
    std::vector<std::uint8_t> read(256, 0xEE);
    {
        // Rows start 5 * 4 = 20 bytes apart. Under the caller's values they would be 7 * 4 = 28
        // bytes apart and begin at 4 * 28 + 3 * 4 = 124, ending at byte 164, still inside the 256
        // byte vector.
        ScopedPackParameters pack(5);
        glReadPixels(0, 0, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    }
    std::vector<std::uint8_t> expected(256, 0xEE);
    std::copy(texels, texels + 12, expected.begin());
    // The second row begins at byte 20, so bytes 12 to 19 and everything from 32 on must keep the
    // fill value.
    std::copy(texels + 12, texels + 24, expected.begin() + 20);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(packState(), callerPack);

    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, 0);
    resetCallerState();
}

// Refused arguments throw before any state is read or changed.
TEST_F(TransferGuardTest, RefusedArgumentsChangeNothing)
{
    // A texture on unit 2 makes a wrong bind visible: had a refused guard bound or unbound
    // anything there, the snapshots would differ.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, aTextures_[0]);
    glActiveTexture(GL_TEXTURE0);
    const TransferState before = TransferState::now();
    // Units count from 0, so the number of units is itself the first index out of range.
    const unsigned units = ScopedActiveUnit::DeviceUnits();
    VLKTest::expectThrow<ParameterException>([&] { ScopedUnitBind bind(units, GL_TEXTURE_2D, aTextures_[1]); },
        "ogl/ScopedActiveUnit",
        "ScopedActiveUnit: unit " + std::to_string(units) + " is not below the device's " + std::to_string(units)
            + " texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)");
    VLKTest::expectThrow<ParameterException>([&] { ScopedUnitBind bind(2, GL_PIXEL_PACK_BUFFER, aTextures_[1]); },
        "ogl/ScopedState", "ScopedUnitBind: not a texture target: GL_PIXEL_PACK_BUFFER");
    // Each row has one bad value beside an acceptable one, so the message expected has a single
    // cause.
    const struct {
        GLint rowLength, alignment;
        const char* message;
    } kRefused[] = {
        { -1, 1, "ScopedPackParameters: row length -1 is negative" },
        { 0, 3, "ScopedPackParameters: alignment 3 is not 1, 2, 4 or 8" },
        { 0, 0, "ScopedPackParameters: alignment 0 is not 1, 2, 4 or 8" },
    };
    for (const auto& refused : kRefused)
        VLKTest::expectThrow<ParameterException>(
            [&] { ScopedPackParameters pack(refused.rowLength, refused.alignment); }, "ogl/ScopedState",
            refused.message);
    EXPECT_TRUE(TransferState::now() == before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace
} // namespace OGL
} // namespace VLK
