# Warnings everywhere; errors only where the project's own presets and CI ask
# for them (VLK_WARNINGS_AS_ERRORS), so that a user's newer or older compiler
# with a new warning still builds the source.
add_compile_options(-Wall -Wextra)
if(VLK_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# Sanitizer builds instrument every target, tests included.
if(VLK_SANITIZE)
  string(REPLACE ";" "," _vlk_sanitizers "${VLK_SANITIZE}")
  add_compile_options(-fsanitize=${_vlk_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_vlk_sanitizers})
  if("undefined" IN_LIST VLK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# One switch for every debug-only check of the project: the invariant
# assertions (core/Assert.h), the texture pool's validation after each change
# and the GL debug output that reports every GL error. It is on in debug builds
# and in every sanitizer or fuzzing build, where finding a broken invariant is
# the point, and off in optimised builds, where the checks would cost time on
# every pool operation. Set VLK_DEBUG_CHECKS at configure time to override.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR VLK_SANITIZE OR VLK_BUILD_FUZZERS)
  set(_vlk_debug_checks_default ON)
else()
  set(_vlk_debug_checks_default OFF)
endif()
set(VLK_DEBUG_CHECKS ${_vlk_debug_checks_default} CACHE BOOL "Build the debug-only checks")
if(VLK_DEBUG_CHECKS)
  add_compile_definitions(VLK_DEBUG_CHECKS)
endif()

# Fuzzing builds give every target coverage instrumentation; the fuzz targets
# themselves add the libFuzzer driver.
if(VLK_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vlk_set_install_rpath(<target> <install-dir>): unless the user chose a run
# path with CMAKE_INSTALL_RPATH, an installed binary finds the project's
# libraries relative to itself ($ORIGIN for a library, $ORIGIN/../lib for a
# program in bin), so an install prefix can be anywhere and can be moved.
# Debian links with --as-needed, so a program that calls only libimage_runtime
# does not record libvlk_ogl: the loader then finds it only through the run
# path of libimage_runtime itself.
function(vlk_set_install_rpath target install_dir)
  if(DEFINED CMAKE_INSTALL_RPATH)
    return()
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(rpath "${CMAKE_INSTALL_LIBDIR}")
  else()
    file(RELATIVE_PATH to_libdir /${install_dir} /${CMAKE_INSTALL_LIBDIR})
    if(to_libdir STREQUAL "")
      set(rpath "$ORIGIN")
    else()
      set(rpath "$ORIGIN/${to_libdir}")
    endif()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# vlk_add_library(<name> <export-name> [API <prefix>] SOURCES <file>...): a
# shared library exported as vlk::<export-name>, made of the listed files (paths
# below the top of the tree). A header outside an internal/ folder is public: it
# is installed below include/vlk through the target's header file set. Headers
# under internal/ are private: only the library's own sources and the in-tree
# tests, benchmarks and fuzz targets include them, and nothing installed does.
#
# With API, the library exports only what its installed headers mark with
# <prefix>_API (defined by the library's export header): it is compiled with
# hidden visibility and with <prefix>_BUILDING defined, so that a private unit
# is never part of the library's interface. A static copy for the in-tree
# programs that test private units is made on demand (vlk_link_in_tree).
function(vlk_add_library name export_name)
  cmake_parse_arguments(ARG "" "API" "SOURCES" ${ARGN})
  set(files ${ARG_SOURCES})
  list(TRANSFORM files PREPEND ${PROJECT_SOURCE_DIR}/)
  foreach(file IN LISTS files)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${name}: ${file} does not exist")
    endif()
  endforeach()

  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(public_headers ${files})
  list(FILTER public_headers INCLUDE REGEX "\\.h$")
  list(FILTER public_headers EXCLUDE REGEX "/internal/")
  set(private_headers ${files})
  list(FILTER private_headers INCLUDE REGEX "/internal/.*\\.h$")

  add_library(${name} SHARED ${sources} ${private_headers})
  # Every DLL has its own DllMain, which turns the thread notifications off.
  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/core/internal/DllMain.cpp)
  endif()
  target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${public_headers})
  add_library(vlk::${export_name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name} VERSION ${PROJECT_VERSION} SOVERSION 0)
  if(ARG_API)
    set_target_properties(${name} PROPERTIES DEFINE_SYMBOL ${ARG_API}_BUILDING VLK_API_PREFIX ${ARG_API}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  # Every symbol must be defined by the library or by what it links, so a
  # unit missing from a library fails its link, not a user's program. (The
  # sanitizer runtimes of clang are linked into programs only.)
  if(NOT VLK_SANITIZE AND NOT VLK_BUILD_FUZZERS)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  vlk_set_install_rpath(${name} ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS ${name} EXPORT image_runtimeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vlk)
endfunction()

# vlk_static_copy(<target>): the static copy <target>_static of a library of
# the tree, compiled from the same sources and linked to the static copies of
# the project's libraries it links. The copy of a library made with
# vlk_add_library(... API <prefix>) defines <prefix>_STATIC for itself and its
# users, so that nothing in it is imported or exported. The entry point every
# Windows DLL has is left out.
function(vlk_static_copy target)
  if(TARGET ${target}_static)
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "/core/internal/DllMain\\.cpp$")
  list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/$]")
  add_library(${target}_static STATIC EXCLUDE_FROM_ALL ${sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
      INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${target}_static PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(prefix ${target} VLK_API_PREFIX)
  if(prefix)
    target_compile_definitions(${target}_static PUBLIC ${prefix}_STATIC)
    target_include_directories(${target}_static PUBLIC ${PROJECT_SOURCE_DIR})
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  set(static_links "")
  foreach(link IN LISTS links)
    if(TARGET ${link})
      get_target_property(imported ${link} IMPORTED)
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_target_property(type ${link} TYPE)
      if(NOT imported AND type MATCHES "^(SHARED|STATIC)_LIBRARY$")
        vlk_static_copy(${link})
        set(link ${link}_static)
      endif()
    endif()
    list(APPEND static_links ${link})
  endforeach()
  target_link_libraries(${target}_static PUBLIC ${static_links})
endfunction()

# vlk_link_in_tree(<target> <source> <library>...): links an in-tree test,
# benchmark or fuzz program, made from <source>, to the project's libraries
# listed. A program that includes a private (internal/) header calls units the
# shared libraries do not export and may change their state (the allocator's
# fault injection, the active row path), so it links static copies of all the
# project's libraries instead: one copy of each in the process, the one its
# private units act on. Every other program links the shared libraries, as an
# outside program does.
function(vlk_link_in_tree target source)
  file(STRINGS ${source} private_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/internal/")
  foreach(library IN LISTS ARGN)
    if(private_includes)
      vlk_static_copy(${library})
      target_link_libraries(${target} PRIVATE ${library}_static)
    else()
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
endfunction()
