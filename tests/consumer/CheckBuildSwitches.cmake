# Configures the source tree into a scratch folder with the switches a user
# passes first and checks what the build would do: BUILD_TESTING=OFF and
# VLK_BUILD_EXAMPLES=OFF leave only the libraries (no test or example folder,
# no GoogleTest looked up), every switch is used (no "not used by the project"
# warning), warnings are not errors unless asked for, and a user's
# CMAKE_INSTALL_RPATH replaces the project's $ORIGIN run path. Inputs:
# SOURCE_DIR, WORK_DIR, GENERATOR, CXX_COMPILER.
file(REMOVE_RECURSE ${WORK_DIR})
set(custom_rpath /opt/vlk-switches-check/lib)

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DBUILD_TESTING=OFF -DVLK_BUILD_EXAMPLES=OFF
    -DCMAKE_INSTALL_RPATH=${custom_rpath}
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT rc EQUAL 0 OR output MATCHES "CMake (Warning|Deprecation|Error)|not used by the project|does not exist")
  message(FATAL_ERROR "configuring with BUILD_TESTING=OFF failed or warned (${rc})")
endif()

foreach(folder tests examples bench)
  if(EXISTS ${WORK_DIR}/${folder})
    message(FATAL_ERROR "${folder}/ is configured although it was switched off")
  endif()
endforeach()
file(READ ${WORK_DIR}/CMakeCache.txt cache)
if(cache MATCHES "GTest_DIR:PATH=/")
  message(FATAL_ERROR "GoogleTest was looked up with BUILD_TESTING=OFF")
endif()

file(READ ${WORK_DIR}/compile_commands.json commands)
if(NOT commands MATCHES "-Wall -Wextra" OR commands MATCHES "-Werror")
  message(FATAL_ERROR "warnings must be on and not errors without VLK_WARNINGS_AS_ERRORS")
endif()

file(GLOB_RECURSE install_scripts ${WORK_DIR}/cmake_install.cmake)
set(rpaths "")
foreach(script IN LISTS install_scripts)
  file(STRINGS ${script} lines REGEX "NEW_RPATH")
  list(APPEND rpaths ${lines})
endforeach()
list(LENGTH rpaths count)
if(count LESS 4)
  message(FATAL_ERROR "expected run paths for the four libraries, found ${count}: ${rpaths}")
endif()
foreach(line IN LISTS rpaths)
  if(NOT line MATCHES "NEW_RPATH \"${custom_rpath}\"")
    message(FATAL_ERROR "the user's CMAKE_INSTALL_RPATH was not used: ${line}")
  endif()
endforeach()
