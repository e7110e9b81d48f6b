# Installs the build tree into a fresh prefix, then configures, builds and runs
# small outside programs against the installed package, as a newcomer would:
# with CMake (configure output free of warnings) and with a plain compiler line
# from pkg-config, and never with LD_LIBRARY_PATH. Inputs: BUILD_DIR,
# SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, SANITIZE_FLAGS, PKG_CONFIG,
# READELF, LDD.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
separate_arguments(sanitize_flags UNIX_COMMAND "${SANITIZE_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

function(output_of variable)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

# Runs a program with no LD_LIBRARY_PATH. Sanitized programs run with the
# test environment's ASAN_OPTIONS, leak checking on: GL programs terminate EGL
# as real programs do, and the library keeps the driver loaded, so a report can
# only be about the program's or the library's own memory.
function(run_program program)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program})
endfunction()

function(expect_no_gl_library file)
  output_of(needed ${READELF} -d ${file})
  output_of(loaded ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${LDD} ${file})
  if("${needed}${loaded}" MATCHES "lib(GL|EGL|OpenGL|GLX|GLdispatch)[.]so")
    message(FATAL_ERROR "${file} needs a GL library:\n${needed}\n${loaded}")
  endif()
endfunction()

function(expect_all_found file)
  output_of(loaded ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${LDD} ${file})
  if(loaded MATCHES "not found")
    message(FATAL_ERROR "${file} misses libraries:\n${loaded}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB libdirs LIST_DIRECTORIES true ${prefix}/lib ${prefix}/lib64 ${prefix}/lib/*-linux-gnu)
find_file(pc_file image_runtime.pc PATHS ${libdirs} PATH_SUFFIXES pkgconfig NO_DEFAULT_PATH REQUIRED)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)

# The installed libraries find each other from wherever the prefix is.
foreach(library vlk_core vlk_ogl image_runtime_cpu image_runtime)
  output_of(dynamic ${READELF} -d ${libdir}/lib${library}.so.0)
  if(NOT dynamic MATCHES "RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]")
    message(FATAL_ERROR "lib${library}.so.0 has no run path $ORIGIN:\n${dynamic}")
  endif()
  expect_all_found(${libdir}/lib${library}.so.0)
endforeach()
expect_no_gl_library(${libdir}/libimage_runtime_cpu.so.0)

# Configuring prints nothing a user would have to worry about.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror ${SANITIZE_FLAGS}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
message("${configure_output}")
if(NOT rc EQUAL 0 OR configure_output MATCHES "CMake (Warning|Deprecation|Error)|does not exist|[Ww]arning")
  message(FATAL_ERROR "configuring the consumer failed or warned (${rc})")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

run_program(${WORK_DIR}/build/consumer_cpu)
run_program(${WORK_DIR}/build/consumer_cpu_only)
run_program(${WORK_DIR}/build/consumer_gpu)
expect_no_gl_library(${WORK_DIR}/build/consumer_cpu_only)
foreach(program consumer_cpu consumer_cpu_only consumer_gpu)
  expect_all_found(${WORK_DIR}/build/${program})
endforeach()

# Components: configuring with a pair of COMPONENTS and a linked target either
# succeeds without a warning or fails with one message that says what to change
# (compared whole, with CMake's line wrapping undone).
function(expect_components components target expected)
  string(MAKE_C_IDENTIFIER "${components}_${target}" name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/components -B ${WORK_DIR}/components-${name} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCOMPONENTS=${components}
      -DTARGET=${target}
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\n]+" " " flat "${output}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0 OR output MATCHES "CMake (Warning|Deprecation|Error)|[Ww]arning")
      message(FATAL_ERROR "COMPONENTS ${components} with ${target} failed or warned (${rc}):\n${output}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "COMPONENTS ${components} with ${target} was accepted:\n${output}")
  else()
    string(FIND "${flat}" "${expected}" at)
    string(REGEX MATCHALL "CMake Error" errors "${output}")
    list(LENGTH errors error_count)
    if(at EQUAL -1 OR NOT error_count EQUAL 1)
      message(FATAL_ERROR "COMPONENTS ${components} with ${target}: expected the one error\n  ${expected}\ngot:\n${output}")
    endif()
  endif()
endfunction()
expect_components(cpu vlk::image_runtime_cpu "")
expect_components(cpu,gl vlk::image_runtime "")
expect_components(gl vlk::image_runtime "")
expect_components(bogus vlk::image_runtime_cpu "image_runtime: unknown component 'bogus'; known: cpu, gl")
expect_components(cpu,bogus,gpu vlk::image_runtime_cpu
  "image_runtime: unknown components 'bogus', 'gpu'; known: cpu, gl")
expect_components(cpu vlk::image_runtime
  "image_runtime: target 'components_cpu' links vlk::image_runtime, which is in the component 'gl'; add it: find_package(image_runtime COMPONENTS cpu gl), or link vlk::image_runtime_cpu for CPU-only work")
expect_components(cpu vlk::ogl
  "image_runtime: target 'components_cpu' links vlk::ogl, which is in the component 'gl'; add it: find_package(image_runtime COMPONENTS cpu gl), or link vlk::image_runtime_cpu for CPU-only work")

# Plain compiler lines from pkg-config. The programs record the prefix's lib
# folder as their run path, as a user's Makefile would; the libraries do the rest.
# Further arguments are compiler flags of the program's own.
function(build_with_pkg_config package source program)
  output_of(pc_flags ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs ${package})
  string(STRIP "${pc_flags}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  run(${CXX_COMPILER} -std=c++17 -Wall -Wextra -Werror ${sanitize_flags} ${ARGN} ${SOURCE_DIR}/${source} -o
    ${WORK_DIR}/${program} ${pc_flags} -Wl,-rpath,${libdir})
endfunction()
build_with_pkg_config(image_runtime main.cpp consumer_pkg_config)
run_program(${WORK_DIR}/consumer_pkg_config)
build_with_pkg_config(image_runtime_cpu cpu_main.cpp consumer_pkg_config_cpu)
run_program(${WORK_DIR}/consumer_pkg_config_cpu)
expect_no_gl_library(${WORK_DIR}/consumer_pkg_config_cpu)

# A user's own AddressSanitizer build of the GPU program against the optimised,
# uninstrumented libraries: it initialises, renders, reads back and
# terminates, and LeakSanitizer has nothing to report.
if(SANITIZE_FLAGS STREQUAL "")
  build_with_pkg_config(image_runtime main.cpp consumer_pkg_config_asan -fsanitize=address -fno-omit-frame-pointer)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ASAN_OPTIONS=detect_leaks=1 ${WORK_DIR}/consumer_pkg_config_asan)
endif()
