// The entry point of each of the project's DLLs on Windows (every library
// compiles its own copy; see vlk_add_library). The libraries keep no
// per-thread state that needs the loader's thread notifications, so they are
// turned off at process attach: threads then start and end without taking the
// loader lock for these DLLs.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
