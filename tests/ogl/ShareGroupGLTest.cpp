/*
 * Checks that names belonging to one context are deleted in that context whichever one is current,
 * and that the library's object counts keep pace. A test creates names in an owner, notes the
 * owner's id while it is current, switches to another context or to none, and hands id and names
 * to the registry. Contexts give out the same small numbers independently, so the caller is given
 * objects under the owner's numbers, and their survival shows that the deletion reached the right
 * context. The last two tests cover refused kinds and empty recordings.
 */
#include "ogl/ContextOffscreen.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "ogl/ShareGroup.h"
#include "tests/support/GLFixture.h"

#include "core/Exceptions.h"
#include "core/Memory.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

using VLKTest::makeContext;
using Registry = ShareGroupRegistry;

constexpr GLsizei kNames = 4;

const FunctionTable& gl()
{
    return ExtensionManager::Instance()->table();
}

// Queries that exist as objects: a name becomes a query at its first begin.
void makeQueries(GLuint* names, GLsizei n = kNames)
{
    gl().glGenQueries(n, names);
    for (GLsizei i = 0; i < n; ++i) {
        // GL allows one active query per target, so each is ended before the next begins. Nothing
        // is drawn, and the result is not used.
        gl().glBeginQuery(GL_SAMPLES_PASSED, names[i]);
        gl().glEndQuery(GL_SAMPLES_PASSED);
    }
}

// Answers for the current context, as queries are not shared between contexts.
bool allQueries(const GLuint* names)
{
    for (GLsizei i = 0; i < kNames; ++i)
        if (gl().glIsQuery(names[i]) != GL_TRUE)
            return false;
    return true;
}

// Not the negation of allQueries: when only some of the names exist both return false, so a
// partial deletion fails either check.
bool noQueries(const GLuint* names)
{
    for (GLsizei i = 0; i < kNames; ++i)
        if (gl().glIsQuery(names[i]) == GL_TRUE)
            return false;
    return true;
}

// The fixture's context is the owner; `sharing` shares objects (not queries or
// frame buffers) with it, `stranger` shares nothing.
class ShareGroupTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        sharing_ = makeContext(&context());
        stranger_ = makeContext();
    }
    void TearDown() override
    {
        // With the fixture's context current, neither of the other two is destroyed while in use,
        // and the base class finds its own context in place.
        context().makeCurrent();
        sharing_.reset();
        stranger_.reset();
        GLFixture::TearDown();
    }

    VLKTest::ContextPtr sharing_, stranger_;
};

TEST_F(ShareGroupTest, NamesAreDeletedInTheContextThatMadeThemWhicheverIsCurrent)
{
    // The flags choose the caller below: `ownerCurrent` is looked at first, then `sharing`, and
    // with both false the unrelated context is taken.
    const struct {
        const char* name;
        bool ownerCurrent;
        bool sharing;
    } kCases[] = {
        { "owner current", true, false },
        { "a context of the owner's share group current", false, true },
        { "an unrelated context current", false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Context& caller = c.ownerCurrent ? context() : c.sharing ? *sharing_ : *stranger_;
        // The previous pass may have ended elsewhere in intent, but both the id and the new
        // queries are taken from whichever context is current, so it has to be the owner.
        context().makeCurrent();
        const std::size_t queriesBefore = Library::objectCounts().queries;
        const Registry::ContextId owner = Registry::currentContextId();
        ASSERT_NE(owner, 0u);
        GLuint names[kNames] = {};
        makeQueries(names);
        EXPECT_EQ(Library::objectCounts().queries, queriesBefore + kNames);

        // The caller holds queries of its own under the very same numbers:
        // deleting the owner's names must leave them alone.
        caller.makeCurrent();
        // Sized by the owner's last number: if the owner got 1 to 4, the caller generates 4
        // queries and covers 1 to 4 as well. The assertion below confirms the overlap, without
        // which the survival check would mean nothing.
        std::vector<GLuint> callersNames(names[kNames - 1]);
        const auto callersCount = static_cast<GLsizei>(callersNames.size());
        if (!c.ownerCurrent) {
            makeQueries(callersNames.data(), callersCount);
            ASSERT_TRUE(allQueries(names)) << "the caller's queries cover the owner's numbers";
        }
        EXPECT_TRUE(Registry::deleteContextNames(Registry::KIND_QUERY, owner, kNames, names));
        EXPECT_EQ(Context::currentContext(), caller.nativeHandle()) << "the caller's context is current again";
        if (!c.ownerCurrent) {
            EXPECT_TRUE(allQueries(names)) << "the caller's own queries of those numbers survive";
            // The caller's queries are counted too, so they have to go before the total can be
            // compared with `queriesBefore`.
            gl().glDeleteQueries(callersCount, callersNames.data());
        }
        EXPECT_EQ(Library::objectCounts().queries, queriesBefore);
        // glIsQuery can tell what became of the owner's names only while the owner is current.
        context().makeCurrent();
        EXPECT_TRUE(noQueries(names)) << "gone from the owner";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(ShareGroupTest, NamesOfADestroyedContextAreDroppedWithoutAGLCall)
{
    const std::size_t before = Library::objectCounts().framebuffers;
    // An owner separate from the fixture's context, because it is destroyed halfway through the
    // test.
    VLKTest::ContextPtr owner = makeContext(&context());
    owner->makeCurrent();
    // The id can be obtained only while the context is current, and it still has to identify the
    // context after its destruction.
    const Registry::ContextId id = Registry::currentContextId();
    GLuint names[kNames] = {};
    gl().glGenFramebuffersEXT(kNames, names);
    EXPECT_TRUE(Registry::isAlive(id));
    EXPECT_EQ(Library::objectCounts().framebuffers, before + kNames);

    // Frame buffers of the caller under the same numbers stay.
    sharing_->makeCurrent();
    GLuint callersNames[kNames] = {};
    gl().glGenFramebuffersEXT(kNames, callersNames);
    // A generated name becomes a frame buffer object at its first bind, and glIsFramebuffer is
    // false before that. Only this one is bound, and only this one is asked about at the end.
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, callersNames[0]);
    gl().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);

    // The owner's four names leave the count here, at destruction, and not in the later
    // deleteContextNames call.
    owner.reset();
    EXPECT_FALSE(Registry::isAlive(id));
    EXPECT_EQ(Library::objectCounts().framebuffers, before + kNames) << "only the caller's are left";
    sharing_->makeCurrent();
    // A dead id still gives true. The unchanged count afterwards shows that the names are not
    // subtracted a second time.
    EXPECT_TRUE(Registry::deleteContextNames(Registry::KIND_FRAMEBUFFER, id, kNames, names));
    EXPECT_EQ(Context::currentContext(), sharing_->nativeHandle());
    EXPECT_EQ(glIsFramebuffer(callersNames[0]), GL_TRUE) << "the caller's frame buffer was not deleted";
    EXPECT_EQ(Library::objectCounts().framebuffers, before + kNames);
    gl().glDeleteFramebuffersEXT(kNames, callersNames);
    EXPECT_EQ(Library::objectCounts().framebuffers, before);
}

TEST_F(ShareGroupTest, IdsAreNeverReusedAndNoContextCurrentIsRestored)
{
    const Registry::ContextId fixture = Registry::currentContextId();
    const Registry::ContextId sharing = [&] {
        sharing_->makeCurrent();
        return Registry::currentContextId();
    }();
    EXPECT_NE(fixture, sharing);
    VLKTest::ContextPtr later = makeContext();
    later->makeCurrent();
    const Registry::ContextId laterId = Registry::currentContextId();
    // Larger, not just different: rising ids are what keeps a destroyed context's id from naming a
    // newer one.
    EXPECT_GT(laterId, sharing);
    later.reset();
    EXPECT_FALSE(Registry::isAlive(laterId));
    EXPECT_FALSE(Registry::isAlive(0));

    // Deleted from no current context at all: the owner is made current for
    // the call and none is current afterwards.
    context().makeCurrent();
    GLuint names[kNames] = {};
    makeQueries(names);
    const std::size_t withNames = Library::objectCounts().queries;
    // From here the registry cannot return to a previous context; it has to leave none current,
    // which the nullptr check confirms.
    Context::releaseCurrent();
    EXPECT_TRUE(Registry::deleteContextNames(Registry::KIND_QUERY, fixture, kNames, names));
    EXPECT_EQ(Context::currentContext(), nullptr);
    EXPECT_EQ(Library::objectCounts().queries, withNames - kNames);
    context().makeCurrent();
    EXPECT_TRUE(noQueries(names));
}

// Every entry point indexed by kind refuses a kind outside the enumeration
// before it reads or writes a counter or a record; nothing is counted.
TEST_F(ShareGroupTest, KindsOutsideTheEnumerationAreRefused)
{
    const ObjectCounts before = Library::objectCounts();
    const GLuint names[1] = { 1 };
    // 7 is the largest value the enumeration can hold.
    for (int value : { int(Registry::KIND_COUNT), int(Registry::KIND_COUNT) + 1 }) {
        SCOPED_TRACE(value);
        // Without a fixed underlying type, a cast beyond the enumeration's bits would be
        // undefined; 6 and 7 both fit in three bits.
        const auto kind = static_cast<Registry::Kind>(value);
        const std::string suffix = ": kind " + std::to_string(value) + " is not below KIND_COUNT (6)";
        const struct {
            const char* function;
            std::function<void()> call;
        } kCalls[] = {
            { "counted", [&] { Registry::counted(kind); } },
            { "count", [&] { Registry::count(kind, +1); } },
            { "addContextNames", [&] { Registry::addContextNames(kind, 1, names); } },
            { "removeContextNames", [&] { Registry::removeContextNames(kind, 1, names); } },
        };
        for (const auto& c : kCalls)
            VLKTest::expectThrow<ParameterException>(
                c.call, "ogl/ShareGroup", std::string("ShareGroupRegistry::") + c.function + suffix);
        // Deletion reports a refused kind by returning false, where the calls in the table throw.
        EXPECT_FALSE(Registry::deleteContextNames(kind, Registry::currentContextId(), 1, names));
    }
    EXPECT_EQ(Library::objectCounts(), before);
}

// Recording no names, or only 0s, keeps nothing, not even an empty record,
// also where no context is current (the registry keeps no record there).
TEST_F(ShareGroupTest, RecordingNoNamesKeepsNoRecord)
{
    Context::releaseCurrent();
    // The allocation figures stand in for the records themselves: an empty record kept by mistake
    // would show as an extra live block or extra bytes.
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_OBJECT);
    const GLuint zeros[2] = { 0, 0 };
    Registry::addContextNames(Registry::KIND_QUERY, 2, zeros);
    // Here the array has elements but the count is 0, so the count alone must decide that there is
    // nothing to record.
    Registry::addContextNames(Registry::KIND_FRAMEBUFFER, 0, zeros);
    Registry::validate();
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, before.liveBytes);
    EXPECT_EQ(Library::objectCounts().queries, 0u);
    context().makeCurrent();
}

} // namespace
} // namespace OGL
} // namespace VLK
