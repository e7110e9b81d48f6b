# Warnings are errors in every target of the project.
add_compile_options(-Wall -Wextra -Werror)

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

# vlk_add_library(<name> <export-name> DIRS <dir>... [PRIVATE_HEADERS <file>...]):
# a shared library from every source file of the listed folders, public include
# root at the top of the tree, exported as vlk::<export-name>. Every header is
# installed except the PRIVATE_HEADERS (paths relative to the top of the tree),
# which only the library's own sources and in-tree tests include.
function(vlk_add_library name export_name)
  cmake_parse_arguments(ARG "" "" "DIRS;PRIVATE_HEADERS" ${ARGN})
  list(TRANSFORM ARG_PRIVATE_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)
  set(sources "")
  set(headers "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
    list(APPEND headers ${dir_headers})
    set(public_headers ${dir_headers})
    if(ARG_PRIVATE_HEADERS)
      list(REMOVE_ITEM public_headers ${ARG_PRIVATE_HEADERS})
    endif()
    install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vlk/${dir})
  endforeach()
  add_library(${name} SHARED ${sources} ${headers})
  add_library(vlk::${export_name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name} VERSION ${PROJECT_VERSION} SOVERSION 0)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vlk>)
  install(TARGETS ${name} EXPORT image_runtimeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
