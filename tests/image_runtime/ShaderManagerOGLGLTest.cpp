/*
 * Drives the shader manager through real proxies and GL programs and checks which programs it
 * deletes, when it does so, and whether its count and list stay true. A proxy's first lock
 * registers it with the manager of the current context, which may run an eviction pass before it
 * links the program. Tests that depend on age set a fake clock, then compare the manager's count,
 * its list of proxies and the library's number of live GL programs. Programs can outlive the
 * manager, so some tests terminate the runtime midway and go on with the proxies alone.
 */
#include "core/Assert.h"
#include "core/Exceptions.h"
#include "core/internal/AllocationFailure.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/ShaderProgramProxyOGL.h"
#include "ogl/Program.h"
#include "tests/support/ShaderTestSupport.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace VLK {

// Breaks the manager's bookkeeping behind its back, as a bug inside it would.
class ShaderManagerOGLTestAccess {
public:
    // Raises the count with no program behind it, so one linked proxy is reported as two.
    static void miscount(ShaderManagerOGL& manager) { manager.n_Shaders += 1; }
    // Appends the pointer without looking for it in the list, which leaves the same proxy listed
    // twice.
    static void listTwice(ShaderManagerOGL& manager, ShaderProgramProxyOGL& proxy)
    {
        manager.l_ShaderPrograms.push_back(&proxy);
    }
};

namespace {

using Proxies = std::deque<ShaderProgramProxyOGL, VLKAllocator<ShaderProgramProxyOGL>>;

// Counts the program objects the GL library holds, independently of the manager's own count. Tests
// compare it with a value taken at their start, so programs that already exist do not matter.
std::size_t livePrograms()
{
    return OGL::Library::objectCounts().programs;
}

// Lists `count` proxies with linked, unlocked (or locked) programs, all
// stamped at the clock's current time.
void listProxies(Proxies& proxies, int count, bool locked)
{
    for (int i = 0; i < count; ++i) {
        // The manager keeps the proxies' addresses, and a deque leaves existing elements in place
        // when it grows at the end. A vector would move them.
        proxies.emplace_back();
        // The lock links, lists and stamps the proxy. Unlocking afterwards leaves the program and
        // its stamp, which makes it a candidate for eviction.
        proxies.back().LockOglProgram();
        if (!locked)
            proxies.back().UnlockOglProgram();
    }
}

std::vector<const ShaderProgramProxyOGL*> listOf(const ShaderManagerOGL& manager)
{
    return { manager.GetShaderPrograms().begin(), manager.GetShaderPrograms().end() };
}

// Addresses in deque order, which is the order in which listProxies locked them, so a comparison
// with listOf checks both membership and order.
std::vector<const ShaderProgramProxyOGL*> addressesOf(const Proxies& proxies)
{
    std::vector<const ShaderProgramProxyOGL*> addresses;
    for (const ShaderProgramProxyOGL& proxy : proxies)
        addresses.push_back(&proxy);
    return addresses;
}

class ShaderManagerOGLTest : public VLKTest::ShaderRuntimeFixture {
protected:
    // Looks the manager up again on each call, so the result depends on the current context. The
    // runtime must be initialized, and a reference kept from here is dead after
    // ImageRuntime::Library::terminate().
    ShaderManagerOGL& manager() { return *ShaderManagerOGL::Instance(); }
};

TEST_F(ShaderManagerOGLTest, DefaultsAndSetters)
{
    ShaderManagerOGL& m = manager();
    EXPECT_EQ(m.GetMaxNumShaders(), 128u);
    EXPECT_EQ(m.GetShaderThreshold(), 98u);
    EXPECT_EQ(m.GetMaxShaderAge(), 60.0);
    EXPECT_EQ(m.GetNumShaders(), 0u);

    m.SetMaxNumShaders(5);
    // With an argument this overload sets the threshold. 700 is kept as given although the maximum
    // is only 5.
    m.GetShaderThreshold(700);
    m.SetMaxShaderAge(2.5);
    EXPECT_EQ(m.GetMaxNumShaders(), 5u);
    EXPECT_EQ(m.GetShaderThreshold(), 700u);
    EXPECT_EQ(m.GetMaxShaderAge(), 2.5);
    m.SetMaxShaderAge(-5.0);
    EXPECT_EQ(m.GetMaxShaderAge(), 0.0);
}

// Registering one new proxy with `listed` programs live, stamped at
// `stampedAt`, the clock at `now`: the first `evicted` proxies in list order
// lose their programs, the rest keep them.
TEST_F(ShaderManagerOGLTest, EvictionPassBeforeARegistration)
{
    const struct {
        const char* name;
        std::uint32_t threshold;
        double maxAge;
        int listed;
        bool locked;
        double stampedAt;
        double now;
        int evicted;
        // Equals listed - evicted + 1, the last being the new program: 128 - 30 + 1 = 99.
        std::uint32_t liveAfter;
    } kCases[] = {
        { "all old: 128 down to 98, then the new one", 98, 60.0, 128, false, 0.0, 1000.0, 30, 99 },
        { "exactly as old as the limit goes", 98, 60.0, 128, false, 0.0, 60.0, 30, 99 },
        { "just younger than the limit stays", 98, 60.0, 128, false, 0.0, 59.99, 0, 129 },
        { "age is the distance to the stamp either way", 98, 60.0, 128, false, 100.0, 0.0, 30, 99 },
        { "127 live: no pass however old", 98, 60.0, 127, false, 0.0, 1000.0, 0, 128 },
        { "all locked survive", 98, 60.0, 128, true, 0.0, 1000.0, 0, 129 },
        { "threshold above the maximum stops after one", 200, 60.0, 128, false, 0.0, 1000.0, 1, 128 },
        { "negative age stored as 0 makes every program old", 98, -5.0, 128, false, 0.0, 0.0, 30, 99 },
        { "an age limit that is not a number lets none go", 98, std::numeric_limits<double>::quiet_NaN(), 128, false,
            0.0, 1000.0, 0, 129 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Taken per case, after the previous case's proxies have been destroyed and their programs
        // with them.
        const std::size_t before = livePrograms();
        ShaderManagerOGL& m = manager();
        m.GetShaderThreshold(c.threshold);
        m.SetMaxShaderAge(c.maxAge);
        Proxies proxies;
        VLKTest::setFakeSeconds(c.stampedAt);
        // Filling the list starts no pass of its own: a pass needs 128 live programs, and the
        // 128th registration still finds 127.
        listProxies(proxies, c.listed, c.locked);
        ASSERT_EQ(m.GetNumShaders(), static_cast<std::uint32_t>(c.listed));

        VLKTest::setFakeSeconds(c.now);
        ShaderProgramProxyOGL added;
        // This first lock registers the proxy, so the pass under test runs here, before the new
        // program is counted.
        added.LockOglProgram();
        EXPECT_EQ(m.GetNumShaders(), c.liveAfter);
        EXPECT_EQ(livePrograms(), before + c.liveAfter);
        // Eviction walks the list from the front and stops once the count is down to the
        // threshold. With 30 evicted, proxies 0 to 29 are empty and 30 to 127 still linked.
        for (int i = 0; i < c.listed; ++i)
            ASSERT_EQ(proxies[i].HasProgram(), i >= c.evicted) << "proxy " << i;
        // An evicted proxy loses its program but not its place in the list, so the size grows by
        // one whatever the pass took.
        EXPECT_EQ(m.GetShaderPrograms().size(), static_cast<std::size_t>(c.listed) + 1);
        EXPECT_EQ(m.GetShaderPrograms().back(), &added);
    }
}

TEST_F(ShaderManagerOGLTest, EvictedProxyRelinksInItsPlace)
{
    ShaderManagerOGL& m = manager();
    Proxies proxies;
    listProxies(proxies, 128, false);
    VLKTest::setFakeSeconds(100.0);
    proxies.emplace_back();
    proxies.back().LockOglProgram();
    ASSERT_FALSE(proxies[0].HasProgram());
    ASSERT_EQ(m.GetNumShaders(), 99u);

    // Locking an evicted proxy links it again. With 99 live the maximum of 128 is not reached, so
    // no other program has to go: 99 becomes 100.
    OGL::Program* program = proxies[0].LockOglProgram();
    EXPECT_TRUE(program->isLinked());
    EXPECT_EQ(m.GetNumShaders(), 100u);
    // A proxy appended again on relinking would show up here at the end, or twice.
    EXPECT_EQ(listOf(m), addressesOf(proxies));
}

TEST_F(ShaderManagerOGLTest, RegisteringAProxyThatHasAProgramThrowsAfterThePass)
{
    ShaderManagerOGL& m = manager();
    ShaderProgramProxyOGL proxy;
    OGL::Program* program = proxy.LockOglProgram();
    // One live program is far below the maximum of 128, so the pass takes nothing and the proxy
    // still has its program when the check is made.
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([&] { m.RegisterShaderProgram(&proxy); }),
        "!pProxy->p_ProgramObject");
    // The refused registration must leave the program and the count as they were.
    EXPECT_EQ(proxy.LockOglProgram(), program);
    EXPECT_EQ(m.GetNumShaders(), 1u);

    // When the pass takes the proxy's own program, the registration goes on.
    proxy.UnlockOglProgram();
    // One live program now reaches the maximum, and an age limit of 0 makes it old at once. The
    // threshold is still 98, but a pass takes one program before it stops, so the count goes 1, 0
    // and, after relinking, 1.
    m.SetMaxNumShaders(1);
    m.SetMaxShaderAge(0.0);
    m.RegisterShaderProgram(&proxy);
    EXPECT_TRUE(proxy.HasProgram());
    EXPECT_EQ(m.GetNumShaders(), 1u);
    // The proxy was listed already, and registering it again must not add a second entry.
    EXPECT_EQ(m.GetShaderPrograms().size(), 1u);
}

TEST_F(ShaderManagerOGLTest, DestroyingAProxyLowersTheCountOnlyWhenItHoldsAProgram)
{
    ShaderManagerOGL& m = manager();
    std::optional<ShaderProgramProxyOGL> neverLocked(std::in_place);
    std::optional<ShaderProgramProxyOGL> cleared(std::in_place);
    std::optional<ShaderProgramProxyOGL> linked(std::in_place);
    cleared->LockOglProgram();
    cleared->UnlockOglProgram();
    // Runs before `linked` is locked, so only `cleared` loses its program and exactly one is
    // counted below.
    m.clearAll();
    linked->LockOglProgram();
    linked->UnlockOglProgram();
    ASSERT_EQ(m.GetNumShaders(), 1u);

    // Neither proxy holds a program, so lowering the count for them would wrongly bring it to 0 or
    // below while `linked` still has one.
    neverLocked.reset();
    cleared.reset();
    EXPECT_EQ(m.GetNumShaders(), 1u);
    EXPECT_EQ(m.GetShaderPrograms().size(), 1u);
    linked.reset();
    EXPECT_EQ(m.GetNumShaders(), 0u);
    EXPECT_TRUE(m.GetShaderPrograms().empty());
}

// clearAll and the manager's destruction take only unlocked programs; a
// locked program stays usable after its manager is gone and goes with its
// proxy.
TEST_F(ShaderManagerOGLTest, LockedProgramsSurviveClearAllAndTheManager)
{
    const std::size_t before = livePrograms();
    ShaderManagerOGL& m = manager();
    std::optional<ShaderProgramProxyOGL> locked(std::in_place);
    // These sources make the program draw blue, which shows later that it still works and does not
    // merely exist.
    locked->add(VertexShaderSourceOGL(String(VLKTest::kVersion120)));
    locked->add(VertexShaderSourceOGL(String(VLKTest::kVertexMainBlue)));
    std::optional<ShaderProgramProxyOGL> unlocked(std::in_place);
    OGL::Program* program = locked->LockOglProgram();
    unlocked->LockOglProgram();
    unlocked->UnlockOglProgram();

    m.clearAll();
    EXPECT_TRUE(locked->HasProgram());
    EXPECT_FALSE(unlocked->HasProgram());
    EXPECT_EQ(m.GetNumShaders(), 1u);
    // A second call finds only the locked program and must not subtract the cleared one again.
    m.clearAll();
    EXPECT_EQ(m.GetNumShaders(), 1u);

    // Linked once more, so that the manager has an unlocked program to delete when it is
    // destroyed.
    unlocked->LockOglProgram();
    unlocked->UnlockOglProgram();
    // Destroys the manager, so `m` must not be used below this call. Only the proxies and the
    // library's object count are checked from here on.
    ImageRuntime::Library::terminate();
    EXPECT_FALSE(unlocked->HasProgram());
    EXPECT_TRUE(locked->HasProgram());
    EXPECT_EQ(livePrograms(), before + 1);
    EXPECT_EQ(VLKTest::drawnPixel(program), VLKTest::kBlue);

    unlocked.reset();
    // No manager is left to delete this program, so the proxy's destructor has to do it.
    locked.reset();
    EXPECT_EQ(livePrograms(), before);
}

// An inner auto-lock's end drops the lock count to 0 while an outer one is
// still alive: the outer guard's program stays through clearAll, an eviction
// pass, a source added and the manager's destruction, and still draws.
TEST_F(ShaderManagerOGLTest, ALiveAutoLockKeepsItsProgramAfterAnInnerOneEnded)
{
    const std::size_t before = livePrograms();
    ShaderManagerOGL& m = manager();
    std::optional<ShaderProgramProxyOGL> proxy(std::in_place);
    proxy->add(VertexShaderSourceOGL(String(VLKTest::kVersion120)));
    proxy->add(VertexShaderSourceOGL(String(VLKTest::kVertexMainBlue)));
    {
        // Held in an optional so that the guard can be ended by hand, after the manager has gone
        // but before the proxy does.
        std::optional<ShaderProgramProxyOGLAutoLock> outer(std::in_place, *proxy);
        {
            ShaderProgramProxyOGLAutoLock inner(*proxy);
            EXPECT_EQ(inner.getProgram(), outer->getProgram());
            EXPECT_EQ(proxy->GetLockCount(), 2);
        }
        // The inner guard's end cleared the count of 2 in one go, so the lock count alone no
        // longer shows that `outer` is alive.
        EXPECT_EQ(proxy->GetLockCount(), 0);

        m.clearAll();
        EXPECT_TRUE(proxy->HasProgram());
        EXPECT_EQ(m.GetNumShaders(), 1u);

        // The strictest settings: one live program reaches the maximum, any age counts as old, and
        // a threshold of 0 asks for every program to go. Only the live guard can save this one.
        m.SetMaxNumShaders(1);
        m.GetShaderThreshold(0);
        m.SetMaxShaderAge(0.0);
        ShaderProgramProxyOGL other;
        other.LockOglProgram();
        EXPECT_TRUE(proxy->HasProgram());
        // The pass could not take the held program, so the new one is added to it and the count
        // goes over the maximum of 1.
        EXPECT_EQ(m.GetNumShaders(), 2u);

        VLKTest::expectThrow<InternalException>(
            [&] { proxy->add(FragmentShaderSourceOGL(String(VLKTest::kFragmentColorRed))); },
            "image_runtime/ShaderManagerOGL",
            "The program is held by a ShaderProgramProxyOGLAutoLock that is still alive: it cannot be cleared");
        EXPECT_TRUE(proxy->HasProgram());
        EXPECT_EQ(VLKTest::drawnPixel(outer->getProgram()), VLKTest::kBlue);

        // Leaves `other` unlocked, so the held program is the one that has to survive the manager.
        other.UnlockOglProgram();
        ImageRuntime::Library::terminate();
        EXPECT_TRUE(proxy->HasProgram());
        EXPECT_EQ(VLKTest::drawnPixel(outer->getProgram()), VLKTest::kBlue);
        // Ending the last guard only gives up the hold. The program stays with the proxy until
        // that is destroyed.
        outer.reset();
        EXPECT_TRUE(proxy->HasProgram());
    }
    proxy.reset();
    EXPECT_EQ(livePrograms(), before);
}

// With two contexts that do not share, a proxy is listed by the manager that
// linked it last, and only there; adding a source clears its program through
// that manager whichever context is current.
TEST_F(ShaderManagerOGLTest, AProxyIsListedOnlyByTheManagerThatLinkedIt)
{
    VLKTest::ContextPtr pOther = VLKTest::makeContext();
    // The fixture's runtime knows only its own context, so it is replaced by one that has both.
    ImageRuntime::Library::terminate();
    ImageRuntime::Library::initialize(
        ImageRuntime::Library::ContextList { &context(), pOther.get() }, VideoMemory::Configuration());
    ShaderManagerOGL& first = manager();
    std::optional<ShaderProgramProxyOGL> proxy(std::in_place);
    proxy->LockOglProgram();
    proxy->UnlockOglProgram();
    // Takes the program but leaves the proxy listed here, so the next lock has to link it
    // elsewhere and move the entry.
    first.clearAll();

    pOther->makeCurrent();
    ShaderManagerOGL& second = manager();
    ASSERT_NE(&second, &first);
    // With the other context current, the lock goes to `second`, which links the program and takes
    // the proxy over from `first`.
    proxy->LockOglProgram();
    proxy->UnlockOglProgram();
    EXPECT_TRUE(first.GetShaderPrograms().empty());
    EXPECT_EQ(listOf(second), std::vector<const ShaderProgramProxyOGL*> { &*proxy });
    EXPECT_EQ(first.GetNumShaders(), 0u);
    EXPECT_EQ(second.GetNumShaders(), 1u);

    // Makes `first` the current manager, so an add that went by the current context would lower
    // the wrong count.
    context().makeCurrent();
    proxy->add(FragmentShaderSourceOGL(String("\n")));
    EXPECT_FALSE(proxy->HasProgram());
    EXPECT_EQ(second.GetNumShaders(), 0u);
    EXPECT_EQ(listOf(second).size(), 1u);

    // Destruction also has to find `second` through the proxy, since the other context is not
    // current.
    proxy.reset();
    EXPECT_TRUE(second.GetShaderPrograms().empty());
    // The runtime was given a pointer to the second context, so it goes before that context is
    // destroyed.
    ImageRuntime::Library::terminate();
    OGL::Context::releaseCurrent();
    pOther.reset();
}

// Whichever allocation of a first lock fails, the proxy is left either linked
// and counted or without a program, and nothing is left behind.
TEST_F(ShaderManagerOGLTest, AFailedAllocationInAFirstLockKeepsTheCountTrue)
{
    ShaderManagerOGL& m = manager();
    const std::size_t before = livePrograms();
    // Stays unlocked and is only copied, so each attempt below starts from a proxy with sources
    // but no program.
    ShaderProgramProxyOGL model;
    model.add(VertexShaderSourceOGL(String(VLKTest::kVersion120)));
    model.add(VertexShaderSourceOGL(String(VLKTest::kVertexMainBlue)));
    std::optional<ShaderProgramProxyOGL> proxy(model);
    VLK_private::injectAllocationFailure(0);
    proxy->LockOglProgram();
    // Returns the number of allocations since the previous call, here those of one complete first
    // lock. An argument of 0 arms no failure.
    const std::size_t allocations = VLK_private::injectAllocationFailure(0);
    // With no allocations counted, the loop below would run zero times and prove nothing.
    ASSERT_GT(allocations, 0u);
    proxy.reset();

    for (std::size_t failing = 1; failing <= allocations; ++failing) {
        SCOPED_TRACE(failing);
        proxy.emplace(model);
        // Armed after the copy is made, so that the failure falls inside the lock and not in
        // copying the sources.
        VLK_private::injectAllocationFailure(failing);
        // The lock may throw or get by without the allocation. Both are accepted, and the checks
        // go by what the proxy holds afterwards.
        try {
            proxy->LockOglProgram();
        } catch (const ExceptionBase&) {
        }
        // Disarmed before the checks, so a failure that was not reached cannot strike later.
        VLK_private::injectAllocationFailure(0);
        const std::uint32_t linked = proxy->HasProgram() ? 1 : 0;
        EXPECT_EQ(m.GetNumShaders(), linked);
        EXPECT_EQ(m.GetShaderPrograms().size(), linked);
        EXPECT_EQ(livePrograms(), before + linked);
        EXPECT_EQ(proxy->GetLockCount(), static_cast<std::int32_t>(linked));
        proxy.reset();
        EXPECT_EQ(m.GetNumShaders(), 0u);
        EXPECT_TRUE(m.GetShaderPrograms().empty());
        EXPECT_EQ(livePrograms(), before);
    }
}

TEST_F(ShaderManagerOGLTest, SteadyClockAdvancesInFineSteps)
{
    // Returns the clock that was installed, here the fixture's fake one. Passing nullptr goes back
    // to the real clock.
    EXPECT_EQ(ShaderManagerOGL::setSecondsClock(nullptr), &VLKTest::fakeSeconds);
    const double start = ShaderManagerOGL::Seconds();
    double next = start;
    // Spins until the reading changes, which measures the smallest step the clock shows.
    while (next == start)
        next = ShaderManagerOGL::Seconds();
    EXPECT_GT(next, start);
    EXPECT_LT(next - start, 0.001);

    ShaderProgramProxyOGL proxy;
    proxy.LockOglProgram();
    // The stamp must lie between a reading taken before the lock and one taken after it, so it
    // comes from the same clock.
    EXPECT_GE(proxy.GetTimeStamp(), next);
    EXPECT_LE(proxy.GetTimeStamp(), ShaderManagerOGL::Seconds());
}

TEST_F(ShaderManagerOGLTest, BrokenBookkeepingStopsTheNextChangeInBuildsWithDebugChecks)
{
    if (!kDebugChecks)
        GTEST_SKIP() << "the manager validates itself only in builds with debug checks";
    // The child runs the test again from the start, so it has a manager of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShaderProgramProxyOGL proxy;
    proxy.LockOglProgram();
    proxy.UnlockOglProgram();
    // The broken statement runs in a child process, so this process keeps its true count. There
    // the count is 2 with one program listed, and clearAll stops in validate.
    EXPECT_DEATH(
        {
            ShaderManagerOGLTestAccess::miscount(manager());
            manager().clearAll();
        },
        "ShaderManagerOGL\\.cpp:[0-9]+: .*validate.*: assertion failed: programs == n_Shaders");
    // The duplicate also makes one program count as two, but the pattern accepts only the check
    // for double entries, so that one has to fire first.
    EXPECT_DEATH(
        {
            ShaderManagerOGLTestAccess::listTwice(manager(), proxy);
            manager().clearAll();
        },
        "ShaderManagerOGL\\.cpp:[0-9]+: .*validate.*: assertion failed: "
        "std::find\\(std::next\\(listed\\), l_ShaderPrograms.end\\(\\), pProxy\\) == l_ShaderPrograms.end\\(\\)");
    // Untouched here, every change validates quietly.
    manager().clearAll();
    EXPECT_FALSE(proxy.HasProgram());
    EXPECT_EQ(manager().GetNumShaders(), 0u);
}

} // namespace
} // namespace VLK
