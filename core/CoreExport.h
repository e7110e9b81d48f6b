#pragma once

// What libvlk_core exports. VLK_CORE_API marks the classes, functions and data
// of the installed headers that programs and the libraries above call; nothing
// else of the library is visible outside it. The libraries are built with
// hidden visibility on Linux, and a Windows DLL exports only what is marked
// dllexport, so a private (internal/) unit can never be linked against from
// outside.
//
// The build defines VLK_CORE_BUILDING while it compiles the library itself
// (exporting), and VLK_CORE_STATIC in the static copy that in-tree tests of
// private units link (neither exported nor imported); a program that uses the
// installed library defines neither and imports. The other libraries' export
// headers follow the same pattern with the VLK_DLL_* attributes below.

#if defined(_WIN32) || defined(__CYGWIN__)
#define VLK_DLL_EXPORT __declspec(dllexport)
#define VLK_DLL_IMPORT __declspec(dllimport)
#else
#define VLK_DLL_EXPORT __attribute__((visibility("default")))
#define VLK_DLL_IMPORT __attribute__((visibility("default")))
#endif

// VLK_PRIVATE_MEMBER keeps a private member of an exported class out of the
// dynamic symbol table where the platform allows it (ELF); a Windows DLL
// exports every member of an exported class, and the static copies of the
// in-tree tests have nothing to hide.
#if defined(_WIN32) || defined(__CYGWIN__) || defined(VLK_CORE_STATIC)
#define VLK_PRIVATE_MEMBER
#else
#define VLK_PRIVATE_MEMBER __attribute__((visibility("hidden")))
#endif

#if defined(VLK_CORE_STATIC)
#define VLK_CORE_API
#elif defined(VLK_CORE_BUILDING)
#define VLK_CORE_API VLK_DLL_EXPORT
#else
#define VLK_CORE_API VLK_DLL_IMPORT
#endif
