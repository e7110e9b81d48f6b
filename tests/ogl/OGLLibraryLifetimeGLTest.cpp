// The GL wrapper brought up and down more than once in one process, as a
// program that uses it for a while does. Runs in a process of its own, where
// nothing else keeps the driver loaded; in the AddressSanitizer build the
// leak check at exit covers the whole cycle.
#include "core/CoreLibrary.h"
#include "ogl/ContextOffscreen.h"
#include "ogl/FrameBuffer.h"
#include "ogl/GL.h"
#include "ogl/OGLLibrary.h"
#include "ogl/Texture2D.h"
#include "tests/support/MemoryAccountingFixture.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <tlhelp32.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

namespace VLK {
namespace OGL {
namespace {

using OGLLibraryLifetimeTest = VLKTest::MemoryAccountingFixture;

// The paths of the modules (shared libraries, DLLs) loaded into the process.
std::vector<std::string> loadedModules()
{
    std::vector<std::string> names;
#ifdef _WIN32
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE)
        return names;
    MODULEENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
        names.push_back(entry.szExePath);
    CloseHandle(snapshot);
#else
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
#endif
    return names;
}

// Whether the module is loaded, without loading it.
bool isLoaded(const std::string& name)
{
#ifdef _WIN32
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, name.c_str(), &module) != 0;
#else
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
#endif
}

// Clears a texture of a fresh context to a colour and reads one texel back.
unsigned char clearedRed(float red)
{
    ContextOffscreen context(nullptr);
    context.makeCurrent();
    unsigned char pixel[4] = {};
    {
        Texture2D texture(Texture::INTERNAL_FORMAT_RGBA8, 4, 4, false, nullptr);
        FrameBuffer frameBuffer;
        frameBuffer.attach(texture);
        ScopedFrameBufferBinding binding(frameBuffer);
        glClearColor(red, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    Context::releaseCurrent();
    return pixel[0];
}

TEST_F(OGLLibraryLifetimeTest, TerminateKeepsTheDriverLoadedAndTheWrapperComesBackUp)
{
    ASSERT_FALSE(Library::isInitialized()) << "this program must not start the wrapper before the test";
    Core::Library::initialize();
    const std::vector<std::string> before = loadedModules();
    Library::initialize();
    std::vector<std::string> driver;
    for (const std::string& name : loadedModules())
        if (std::find(before.begin(), before.end(), name) == before.end())
            driver.push_back(name);
    ASSERT_FALSE(driver.empty()) << "bringing the display up loads the driver";
    EXPECT_EQ(clearedRed(1.0f), 255);
    Library::terminate();

    for (const std::string& name : driver)
        EXPECT_TRUE(isLoaded(name)) << name << " was unloaded by terminate";

    Library::initialize();
    EXPECT_EQ(clearedRed(0.0f), 0);
    Library::terminate();
    Core::Library::terminate();
    EXPECT_EQ(Library::objectCounts(), ObjectCounts());
}

} // namespace
} // namespace OGL
} // namespace VLK
