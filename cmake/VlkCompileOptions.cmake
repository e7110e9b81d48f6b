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

# vlk_add_library(<name> <export-name> [DIRS <dir>...] [UNITS <unit>...]
#                 [EXCLUDE_UNITS <unit>...] [PRIVATE_HEADERS <file>...]):
# a shared library exported as vlk::<export-name>, made of every source and
# header of the listed folders (files added later join automatically) except
# the EXCLUDE_UNITS, plus the listed UNITS. A unit is a path below the top of
# the tree without extension (image_runtime/images/ImageCPU) and stands for its
# .cpp and .h, whichever exist. Every header is installed below include/vlk
# through the target's header file set, except the PRIVATE_HEADERS (paths
# relative to the top of the tree), which only the library's own sources and
# in-tree tests include.
function(vlk_add_library name export_name)
  cmake_parse_arguments(ARG "" "" "DIRS;UNITS;EXCLUDE_UNITS;PRIVATE_HEADERS" ${ARGN})
  list(TRANSFORM ARG_PRIVATE_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)
  set(files "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND files ${dir_files})
  endforeach()
  foreach(unit IN LISTS ARG_EXCLUDE_UNITS)
    list(REMOVE_ITEM files ${PROJECT_SOURCE_DIR}/${unit}.cpp ${PROJECT_SOURCE_DIR}/${unit}.h)
  endforeach()
  foreach(unit IN LISTS ARG_UNITS)
    set(found FALSE)
    foreach(extension .cpp .h)
      if(EXISTS ${PROJECT_SOURCE_DIR}/${unit}${extension})
        list(APPEND files ${PROJECT_SOURCE_DIR}/${unit}${extension})
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${name}: unit ${unit} has neither a .cpp nor a .h file")
    endif()
  endforeach()

  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(public_headers ${files})
  list(FILTER public_headers INCLUDE REGEX "\\.h$")
  if(ARG_PRIVATE_HEADERS)
    list(REMOVE_ITEM public_headers ${ARG_PRIVATE_HEADERS})
  endif()
  set(private_headers ${files})
  list(FILTER private_headers INCLUDE REGEX "\\.h$")
  if(public_headers)
    list(REMOVE_ITEM private_headers ${public_headers})
  endif()

  add_library(${name} SHARED ${sources} ${private_headers})
  target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${public_headers})
  add_library(vlk::${export_name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${export_name} VERSION ${PROJECT_VERSION} SOVERSION 0)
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
