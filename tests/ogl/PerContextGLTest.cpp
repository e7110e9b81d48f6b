#include "ogl/PerContext.h"

#include "core/Memory.h"
#include "ogl/Context.h"
#include "ogl/FrameBuffer.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

using VLKTest::ContextPtr;
using VLKTest::makeContext;

// A value that counts how often it was made and destroyed (moved-from
// husks count for nothing).
struct Counted {
    int nTag_;
    int* pDestroyed_;

    Counted(int tag, int* destroyed)
        : nTag_(tag)
        , pDestroyed_(destroyed)
    {
    }
    Counted(Counted&& other) noexcept
        : nTag_(other.nTag_)
        , pDestroyed_(std::exchange(other.pDestroyed_, nullptr))
    {
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted()
    {
        if (pDestroyed_ != nullptr)
            ++*pDestroyed_;
    }
};

std::size_t framebuffers()
{
    return Library::objectCounts().framebuffers;
}

// The fixture's context is `A`; `B` shares nothing with it, `C` shares its objects.
class PerContextTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        upB_ = makeContext();
        upC_ = makeContext(&context());
    }
    void TearDown() override
    {
        upB_.reset();
        upC_.reset();
        GLFixture::TearDown();
    }

    // Each context's value is made once, by its first findOrMake there, and is
    // found there afterwards; a context sharing objects still has its own. No
    // context current: nothing is found or made.
    template <class Values> void expectOneValuePerContext(Values& values)
    {
        int made = 0;
        int destroyed = 0;
        auto make = [&] { return Counted(++made, &destroyed); };
        const Context* contexts[] = { &context(), upB_.get(), upC_.get() };
        Counted* first[3] = {};
        for (int round = 0; round < 2; ++round) {
            for (int c = 0; c < 3; ++c) {
                contexts[c]->makeCurrent();
                Counted* value = values.findOrMake(make);
                ASSERT_NE(value, nullptr);
                if (round == 0)
                    first[c] = value;
                EXPECT_EQ(value, first[c]) << "context " << c;
                EXPECT_EQ(value->nTag_, c + 1) << "context " << c;
                EXPECT_EQ(values.find(), value) << "context " << c;
            }
        }
        EXPECT_EQ(made, 3);
        EXPECT_EQ(values.size(), 3u);

        Context::releaseCurrent();
        EXPECT_EQ(values.find(), nullptr);
        EXPECT_EQ(values.findOrMake(make), nullptr);
        EXPECT_EQ(made, 3);
        EXPECT_EQ(destroyed, 0);
        context().makeCurrent();
        values.clear();
        EXPECT_EQ(destroyed, 3);
        EXPECT_EQ(values.size(), 0u);
        EXPECT_EQ(values.find(), nullptr);
    }

    ContextPtr upB_, upC_;
};

TEST_F(PerContextTest, EveryContextHasItsOwnValueMadeOnFirstUse)
{
    {
        SCOPED_TRACE("values in nodes");
        PerContext<Counted> values;
        expectOneValuePerContext(values);
    }
    {
        SCOPED_TRACE("two values inline, the third in a node");
        PerContext<Counted, 2> values;
        expectOneValuePerContext(values);
    }
}

// Removing a context destroys its value, and only its; a context made later
// starts without one, even where it gets the native handle of the dead one.
TEST_F(PerContextTest, AValueGoesWithItsContext)
{
    int destroyed = 0;
    PerContext<Counted, 1> values;
    int tag = 0;
    const Context* contexts[] = { &context(), upB_.get(), upC_.get() };
    for (const Context* c : contexts) {
        c->makeCurrent();
        values.findOrMake([&] { return Counted(++tag, &destroyed); });
    }
    context().makeCurrent();
    upB_.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(values.size(), 2u);
    upC_->makeCurrent();
    EXPECT_EQ(values.find()->nTag_, 3);

    upB_ = makeContext();
    upB_->makeCurrent();
    EXPECT_EQ(values.find(), nullptr);
    EXPECT_EQ(values.findOrMake([&] { return Counted(++tag, &destroyed); })->nTag_, 4);
    context().makeCurrent();
    EXPECT_EQ(values.find()->nTag_, 1);
    upC_.reset();
    upB_.reset();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(values.size(), 1u);
}

// Inline values take no memory, so a context that outlives a test's memory
// figures does not disturb them; values beyond take a node each.
TEST_F(PerContextTest, InlineValuesAllocateNothing)
{
    PerContext<int, 2> values;
    const MemoryStatistics before = memoryStatistics(MEMORY_TYPE_OBJECT);
    context().makeCurrent();
    values.findOrMake([] { return 1; });
    upB_->makeCurrent();
    values.findOrMake([] { return 2; });
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
    upC_->makeCurrent();
    values.findOrMake([] { return 3; });
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks + 1);
    values.erase(ShareGroupRegistry::currentContextId());
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBytes, before.liveBytes);
    EXPECT_EQ(values.size(), 2u);
    // An inline place freed by B serves C.
    upB_->makeCurrent();
    values.erase(ShareGroupRegistry::currentContextId());
    upC_->makeCurrent();
    EXPECT_EQ(*values.findOrMake([] { return 4; }), 4);
    EXPECT_EQ(memoryStatistics(MEMORY_TYPE_OBJECT).liveBlocks, before.liveBlocks);
}

// Frame buffers, which GL does not share: each context's own is made there;
// one whose context goes is dropped with it (no GL call, counts balanced), and
// the rest are deleted in their own contexts when the PerContext goes, with
// the caller's context current again afterwards. The fixture then finds no
// frame buffer left.
TEST_F(PerContextTest, FrameBuffersAreDeletedInTheirOwnContextOrWithIt)
{
    const std::size_t before = framebuffers();
    auto values = VLKTest::makeTagged<PerContext<FrameBuffer>>();
    GLuint names[3] = {};
    const Context* contexts[] = { &context(), upB_.get(), upC_.get() };
    for (int c = 0; c < 3; ++c) {
        contexts[c]->makeCurrent();
        names[c] = values->findOrMake([] { return FrameBuffer(); })->objectID();
        EXPECT_EQ(values->find()->context(), contexts[c]->nativeHandle());
    }
    EXPECT_EQ(framebuffers(), before + 3);

    context().makeCurrent();
    upB_.reset();
    EXPECT_EQ(framebuffers(), before + 2);
    EXPECT_EQ(values->size(), 2u);

    // C's frame buffer is deleted in C, while A stays the caller's context.
    values.reset();
    EXPECT_EQ(Context::currentContext(), context().nativeHandle());
    EXPECT_EQ(framebuffers(), before);
    upC_->makeCurrent();
    EXPECT_EQ(glIsFramebuffer(names[2]), GL_FALSE);
    context().makeCurrent();
    EXPECT_EQ(glIsFramebuffer(names[0]), GL_FALSE);
}

// A value's destructor may destroy other contexts (whose values in the same
// PerContext then go too) and other PerContext objects, while the removal of
// its own context is being told to every instance.
TEST_F(PerContextTest, ValuesMayDestroyContextsAndInstancesWhileAContextIsRemoved)
{
    struct Holder {
        TaggedPtr<PerContext<Counted>> upInner_; // destroyed last, once the walk has passed it
        ContextPtr upContext_;
    };
    int destroyed = 0;
    PerContext<Holder> outer;
    auto inner = VLKTest::makeTagged<PerContext<Counted>>();
    ContextPtr held = makeContext();

    held->makeCurrent();
    outer.findOrMake([] { return Holder {}; });
    inner->findOrMake([&] { return Counted(1, &destroyed); });
    upB_->makeCurrent();
    inner->findOrMake([&] { return Counted(2, &destroyed); });
    outer.findOrMake([&] { return Holder { std::move(inner), std::move(held) }; });

    context().makeCurrent();
    upB_.reset();
    EXPECT_EQ(outer.size(), 0u);
    EXPECT_EQ(destroyed, 2);
}

// Threads with their own contexts use one PerContext at once, each seeing
// only its own values, while contexts come and go on the others.
TEST_F(PerContextTest, ThreadsWithTheirOwnContextsShareOneInstance)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    PerContext<int, 2> values;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                ContextPtr own = makeContext();
                own->makeCurrent();
                const int tag = t * kRounds + round;
                if (values.find() != nullptr || *values.findOrMake([tag] { return tag; }) != tag)
                    ++wrong;
                if (*values.findOrMake([] { return -1; }) != tag || *values.find() != tag)
                    ++wrong;
                Context::releaseCurrent();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(values.size(), 0u);
}

} // namespace
} // namespace OGL
} // namespace VLK
