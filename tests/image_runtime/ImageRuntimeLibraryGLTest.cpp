/*
 * Drives the static image runtime Library against live OpenGL contexts: initialize takes one or
 * more device contexts, the lookups return the texture pool and shader manager that go with the
 * current context, and terminate takes everything down. Which objects a lookup finds depends on
 * the context current on the calling thread, so tests switch contexts with makeCurrent between
 * calls. The runtime's state is shared by the whole process, and a test may leave it up for
 * TearDown to end. Failures are judged by the exception's text, by isInitialized and by object
 * counts compared with a snapshot taken beforehand.
 */
#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "core/Memory.h"
#include "core/internal/AllocationFailure.h"
#include "image_runtime/ImageRuntimeLibrary.h"
#include "image_runtime/ShaderManagerOGL.h"
#include "image_runtime/TexturePool.h"
#include "ogl/ExtensionManager.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/GLFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace VLK {
namespace ImageRuntime {
namespace {

using VLKTest::makeContext;

// Origin handed to thrownMessage by internalMessage. Exceptions raised in another unit are checked
// with that unit's name instead, such as "ogl/Context" or "core/CoreLibrary".
const char* const kUnit = "image_runtime/ImageRuntimeLibrary";

// Device contexts a_ and b_ (not sharing), child_ (sharing with a_) and
// stranger_ (sharing with none) outlive the runtime: TearDown terminates it
// first if a test has not.
class ImageRuntimeLibraryTest : public VLKTest::GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        a_ = makeContext();
        b_ = makeContext();
        child_ = makeContext(a_.get());
        stranger_ = makeContext();
    }

    void TearDown() override
    {
        // A failed ASSERT can leave a test with a device context current, or none. The fixture's
        // context is put back first, so that terminate and the resets below do not run with one of
        // the dying contexts current.
        context().makeCurrent();
        if (Library::isInitialized())
            Library::terminate();
        a_.reset();
        b_.reset();
        child_.reset();
        stranger_.reset();
        GLFixture::TearDown();
    }

    VLKTest::ContextPtr a_, b_, child_, stranger_;

    const VideoMemory::Configuration configuration_;
};

template <class Function> std::string internalMessage(Function&& function)
{
    return VLKTest::thrownMessage<InternalException>(function, kUnit);
}

// The handle is streamed as a void*, whose text form differs between standard libraries, so the
// expected message is built at run time instead of being a literal.
std::string noSharingMessage(void* handle)
{
    std::ostringstream message;
    message << "Current context of value " << handle
            << " does not share with any context used to initialize image_runtime";
    return message.str();
}

TEST_F(ImageRuntimeLibraryTest, ContextsThatDoNotShareEachFindTheirOwnObjects)
{
    Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle()) << "the caller's context is back";

    a_->makeCurrent();
    TexturePool* poolA = Library::texturePool();
    ShaderManagerOGL* managerA = Library::shaderManager();
    b_->makeCurrent();
    TexturePool* poolB = Library::texturePool();
    ShaderManagerOGL* managerB = Library::shaderManager();
    ASSERT_NE(poolA, nullptr);
    ASSERT_NE(poolB, nullptr);
    ASSERT_NE(managerA, nullptr);
    ASSERT_NE(managerB, nullptr);
    EXPECT_NE(poolA, poolB);
    EXPECT_NE(managerA, managerB);
    // b_ is still current from the lookups above, so the Instance() shortcuts must give b_'s
    // objects and not those of a_, the first device in the list.
    EXPECT_EQ(TexturePool::Instance(), poolB);
    EXPECT_EQ(ShaderManagerOGL::Instance(), managerB);

    const Library::ContextList contexts = Library::initializationContextList();
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_EQ(contexts[0], a_.get());
    EXPECT_EQ(contexts[1], b_.get());

    // stranger_ shares with neither device, and a lookup then throws instead of returning null.
    // The message names the handle of the context that was current.
    stranger_->makeCurrent();
    EXPECT_EQ(internalMessage([] { Library::texturePool(); }), noSharingMessage(stranger_->nativeHandle()));
    EXPECT_EQ(internalMessage([] { Library::shaderManager(); }), noSharingMessage(stranger_->nativeHandle()));
    context().makeCurrent();
    Library::terminate();
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle());
}

TEST_F(ImageRuntimeLibraryTest, ASharingOffscreenContextFindsItsParentsObjects)
{
    Library::initialize(a_.get(), configuration_);
    a_->makeCurrent();
    TexturePool* pool = Library::texturePool();
    // child_ was never passed to initialize. It shares with a_, and that alone must lead the
    // lookup to a_'s pool.
    child_->makeCurrent();
    EXPECT_EQ(Library::texturePool(), pool);
    EXPECT_NE(Library::shaderManager(), nullptr);
    context().makeCurrent();
}

TEST_F(ImageRuntimeLibraryTest, ASingleNullContextMakesNoObjects)
{
    // A null context is accepted only as the sole entry of the list. The runtime then counts as
    // initialised, and lookups return null instead of throwing.
    Library::initialize(Library::ContextList { nullptr }, configuration_);
    EXPECT_TRUE(Library::isInitialized());
    EXPECT_EQ(Library::texturePool(), nullptr);
    EXPECT_EQ(Library::shaderManager(), nullptr);
    OGL::Context::releaseCurrent();
    EXPECT_EQ(Library::texturePool(), nullptr) << "whatever context is current";
    context().makeCurrent();
    const Library::ContextList contexts = Library::initializationContextList();
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(contexts[0], nullptr);
    Library::terminate();
    EXPECT_FALSE(Library::isInitialized());
}

TEST_F(ImageRuntimeLibraryTest, ANullSecondContextKeepsTheFirstDeviceForTerminate)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    // The message is the text of the failed condition: a null entry needs a list of size 1, and
    // this list has size 2.
    EXPECT_EQ(internalMessage([&] {
        Library::initialize(Library::ContextList { a_.get(), nullptr }, configuration_);
    }),
        "vpContext.size() == 1");
    // The null is refused after a_'s device has been set up, and that device stays. The runtime is
    // therefore up with one context despite the exception, and terminate is still needed.
    EXPECT_TRUE(Library::isInitialized());
    EXPECT_EQ(Library::initializationContextList().size(), 1u);
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle());
    a_->makeCurrent();
    EXPECT_NE(Library::texturePool(), nullptr);
    context().makeCurrent();
    Library::terminate();
    EXPECT_EQ(OGL::Library::objectCounts(), before) << "the pool's offscreen context is gone";
}

// A context that cannot be made current (it is current on another thread) is
// no failure the device rules keep: initialisation is undone as a whole.
TEST_F(ImageRuntimeLibraryTest, AContextThatCannotBeMadeCurrentLeavesNothingInitialised)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    std::mutex mutex;
    std::condition_variable changed;
    bool heldElsewhere = false, done = false;
    // A context can be current on only one thread at a time. This thread keeps b_ current while it
    // waits, so initialize on the main thread cannot take it.
    std::thread holder([&] {
        b_->makeCurrent();
        // The flag is set only after makeCurrent, so once the main thread sees heldElsewhere, b_
        // is already taken. The wait below gives up the mutex, which lets the main thread go on.
        std::unique_lock<std::mutex> lock(mutex);
        heldElsewhere = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
        // Released on the thread that holds it; the main thread could not take b_ for the second
        // initialize otherwise.
        OGL::Context::releaseCurrent();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return heldElsewhere; });
    }
    // Only EXPECT checks stand between the thread's start and its join. An ASSERT would return
    // early and destroy a joinable std::thread, which calls std::terminate.
    const std::string message = VLKTest::thrownMessage<InternalException>(
        [&] {
            Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
        },
        "ogl/Context");
#ifdef _WIN32
    const char* const refusal = "wglMakeCurrent failed with error ";
#else
    const char* const refusal = "eglMakeCurrent failed with error 0x";
#endif
    // rfind with position 0 can match only at the start, so this is a prefix test; the error code
    // that follows is left open.
    EXPECT_EQ(message.rfind(refusal, 0), 0u) << message;
    EXPECT_FALSE(Library::isInitialized()) << "a's device was made and released again";
    EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle());
    EXPECT_EQ(OGL::Library::objectCounts(), before);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    // The join guarantees that b_ has been released before the same list is tried again. That
    // second attempt also shows that the failed one left nothing in its way.
    holder.join();
    Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
    EXPECT_EQ(Library::initializationContextList().size(), 2u);
    Library::terminate();
}

TEST_F(ImageRuntimeLibraryTest, WithoutNonPowerOfTwoTexturesThereIsNoPoolButAManager)
{
    OGL::ExtensionManager::Instance()->setOverride(
        OGL::ExtensionManager::EXTENSION_ARB_TEXTURE_NON_POWER_OF_TWO, false);
    Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
    // b_ is the second device, so the manager lookup has to get past a_'s device to succeed. The
    // missing pool gives null, not an exception.
    b_->makeCurrent();
    EXPECT_EQ(Library::texturePool(), nullptr) << "the walk ends at the first device without a pool";
    EXPECT_NE(Library::shaderManager(), nullptr);
    context().makeCurrent();
}

TEST_F(ImageRuntimeLibraryTest, EntryChecksInOrder)
{
    EXPECT_EQ(
        internalMessage([&] { Library::initialize(Library::ContextList(), configuration_); }), "vpContext.size()");
    EXPECT_FALSE(Library::isInitialized());

    Library::initialize(&context(), configuration_);
    // A second initialize without a terminate between is refused, and the running runtime survives
    // it: the terminate below still succeeds.
    EXPECT_EQ(internalMessage([&] { Library::initialize(&context(), configuration_); }), "!pvDeviceObject_");
    Library::terminate();
    Library::initialize(&context(), configuration_);
    EXPECT_TRUE(Library::isInitialized()) << "initialise again after terminate";
    Library::terminate();
}

// The core used to terminate under a running runtime, whose terminate then
// failed for good. It refuses while the runtime (or the GL wrapper) is up.
TEST_F(ImageRuntimeLibraryTest, TheCoreRefusesToTerminateUnderTheRuntime)
{
    // The count goes from 1 (GL wrapper) to 2 with the runtime up and back to 1 after its
    // terminate. The refusal text follows it, with "2 layers ... are" and "1 layer ... is".
    const std::size_t layers = Core::Library::layersStarted();
    EXPECT_EQ(layers, 1u) << "the GL wrapper, brought up by the fixture";
    Library::initialize(&context(), configuration_);
    EXPECT_EQ(Core::Library::layersStarted(), layers + 1);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { Core::Library::terminate(); }, "core/CoreLibrary"),
        "Core::Library::terminate: 2 layers above the core are still initialised; terminate them first");
    EXPECT_TRUE(Core::Library::isInitialized());
    Library::terminate();
    EXPECT_FALSE(Library::isInitialized());
    EXPECT_EQ(Core::Library::layersStarted(), layers);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { Core::Library::terminate(); }),
        "Core::Library::terminate: 1 layer above the core is still initialised; terminate it first");

    // A failed initialise that leaves the runtime up counts it until terminate.
    EXPECT_EQ(internalMessage([&] {
        Library::initialize(Library::ContextList { a_.get(), nullptr }, configuration_);
    }),
        "vpContext.size() == 1");
    EXPECT_EQ(Core::Library::layersStarted(), layers + 1);
    Library::terminate();
    EXPECT_EQ(Core::Library::layersStarted(), layers);
}

TEST_F(ImageRuntimeLibraryTest, LookupsAndTerminateRefuseAnUninitialisedRuntime)
{
    const std::string message = "image_runtime is not initialized";
    EXPECT_EQ(internalMessage([] { Library::texturePool(); }), message);
    EXPECT_EQ(internalMessage([] { Library::shaderManager(); }), message);
    EXPECT_EQ(internalMessage([] { Library::initializationContextList(); }), message);
    EXPECT_EQ(internalMessage([] { Library::terminate(); }), message);
}

TEST_F(ImageRuntimeLibraryTest, CallersContextIsRestoredAndCountsComeBack)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    // The caller may have an unrelated context current, the device context itself, or none at all.
    // Both initialize and terminate must leave that state as they found it.
    const struct {
        const char* name;
        const OGL::Context* callers;
    } kCases[] = { { "fixture context", &context() }, { "device context", a_.get() }, { "no context", nullptr } };
    for (const auto& c : kCases) {
        if (c.callers)
            c.callers->makeCurrent();
        else
            OGL::Context::releaseCurrent();
        void* expected = c.callers ? c.callers->nativeHandle() : nullptr;
        Library::initialize(a_.get(), configuration_);
        EXPECT_EQ(OGL::Context::currentContext(), expected) << c.name;
        EXPECT_EQ(OGL::Library::objectCounts().contexts, before.contexts + 1) << c.name << ": the pool's context";
        Library::terminate();
        EXPECT_EQ(OGL::Context::currentContext(), expected) << c.name;
        EXPECT_EQ(OGL::Library::objectCounts(), before) << c.name;
    }
    context().makeCurrent();
}

TEST_F(ImageRuntimeLibraryTest, AutoInitializerTerminatesUnlessReleased)
{
    // The constructor throws, so no object exists and no destructor runs; nothing may be left
    // initialised.
    EXPECT_THROW(AutoInitializer(Library::ContextList(), configuration_), InternalException);
    EXPECT_FALSE(Library::isInitialized());
    {
        AutoInitializer scope(&context(), configuration_);
        EXPECT_TRUE(Library::isInitialized());
    }
    EXPECT_FALSE(Library::isInitialized());
    {
        AutoInitializer scope(&context(), configuration_);
        // After release the scope's end no longer terminates, and the duty passes to the explicit
        // call below.
        scope.release();
    }
    EXPECT_TRUE(Library::isInitialized());
    Library::terminate();
    {
        AutoInitializer scope(Library::ContextList(1, &context()), configuration_);
        context().makeCurrent();
        // Terminating by hand leaves the destructor to call terminate on a runtime that is already
        // down, which throws. An exception leaving a destructor would normally end the process.
        Library::terminate();
    }
    // The failed termination of the terminated runtime above was swallowed.
    EXPECT_FALSE(Library::isInitialized());
}

TEST_F(ImageRuntimeLibraryTest, AFailedAllocationAnywhereInInitializeLeavesNothingAfterTerminate)
{
    const OGL::ObjectCounts before = OGL::Library::objectCounts();
    // A dry run without failures: this call resets the counter, and the later call with 0 returns
    // the number of allocations made in between. With a count of 40, the loop would fail the 1st,
    // then the 2nd, up to the 40th, each in a fresh round.
    VLK_private::injectAllocationFailure(0);
    Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
    Library::terminate();
    const std::size_t allocations = VLK_private::injectAllocationFailure(0);
    ASSERT_GT(allocations, 0u);
    for (std::size_t failing = 1; failing <= allocations; ++failing) {
        VLK_private::injectAllocationFailure(failing);
        try {
            // No exception is demanded: the count includes allocations made by terminate, so a
            // late index may not be reached here.
            Library::initialize(Library::ContextList { a_.get(), b_.get() }, configuration_);
        } catch (const MemoryException&) {
        }
        // Disarmed before the checks and terminate, so that a failure still pending cannot strike
        // the clean-up.
        VLK_private::injectAllocationFailure(0);
        EXPECT_EQ(OGL::Context::currentContext(), context().nativeHandle()) << "allocation " << failing;
        // Both outcomes are accepted, undone as a whole or still up with some devices. What counts
        // is that nothing remains after terminate.
        if (Library::isInitialized())
            Library::terminate();
        EXPECT_EQ(OGL::Library::objectCounts(), before) << "allocation " << failing;
    }
}

} // namespace
} // namespace ImageRuntime
} // namespace VLK
