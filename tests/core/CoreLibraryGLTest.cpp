// The start and stop order of the layers: the GL wrapper refuses to start
// without the core, contexts refuse to be made without the wrapper, and the
// core refuses to terminate under a layer that is up. Runs in a process of its own, where nothing has brought the
// layers up.
#include "core/CoreLibrary.h"
#include "core/Exceptions.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/OGLLibrary.h"
#include "tests/support/MemoryAccountingFixture.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

namespace VLK {
namespace {

using CoreLibraryTest = VLKTest::MemoryAccountingFixture;

const char* const kNoGLLayer
    = "OGL::ContextOffscreen: the GL layer is not initialised; call OGL::Library::initialize() first";

TEST_F(CoreLibraryTest, LayersStartOnlyOnTheCoreAndKeepItUp)
{
    ASSERT_FALSE(Core::Library::isInitialized()) << "this program must not start the core before the test";
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { OGL::Library::initialize(); }, "ogl/OGLLibrary"),
        "OGL::Library::initialize: the core layer is not initialised; call Core::Library::initialize() first");
    EXPECT_FALSE(OGL::Library::isInitialized());
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { Core::Library::layerStarted(); }, "core/CoreLibrary"),
        "Core::Library::isInitialized()");
    EXPECT_EQ(Core::Library::layersStarted(), 0u);

    Core::Library::initialize();
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [] { OGL::ContextOffscreen context(nullptr); }, "ogl/ContextOffscreen"),
        kNoGLLayer);
    OGL::Library::initialize();
    OGL::Library::initialize(); // a second call starts nothing more
    EXPECT_EQ(Core::Library::layersStarted(), 1u);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>([] { Core::Library::terminate(); }, "core/CoreLibrary"),
        "Core::Library::terminate: 1 layer above the core is still initialised; terminate it first");
    EXPECT_TRUE(Core::Library::isInitialized());

    OGL::Library::terminate();
    EXPECT_EQ(Core::Library::layersStarted(), 0u);
    EXPECT_EQ(VLKTest::thrownMessage<InternalException>(
                  [] { OGL::ContextOffscreen context(nullptr); }, "ogl/ContextOffscreen"),
        kNoGLLayer);
    Core::Library::terminate();
    EXPECT_FALSE(Core::Library::isInitialized());
    Core::Library::terminate(); // nothing is up: harmless
}

} // namespace
} // namespace VLK
