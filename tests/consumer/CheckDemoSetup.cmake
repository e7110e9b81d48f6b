# What `make demo` asks of a fresh machine: the packages its recipe installs
# leave out everything only the tests use (GoogleTest, Google Benchmark,
# clang, clang-format, valgrind), and the tree it configures (preset `demo`,
# here into a scratch folder) has the pipeline example and no test, and looks
# up neither GoogleTest nor Google Benchmark. Inputs: SOURCE_DIR, WORK_DIR, MAKE.
file(REMOVE_RECURSE ${WORK_DIR})

execute_process(COMMAND ${MAKE} --no-print-directory -n -C ${SOURCE_DIR} demo
  RESULT_VARIABLE rc OUTPUT_VARIABLE recipe ERROR_VARIABLE recipe)
if(NOT rc EQUAL 0 OR NOT recipe MATCHES "install-deps\\.sh ([^\n]*)")
  message(FATAL_ERROR "make -n demo installs nothing through cmake/install-deps.sh (${rc}):\n${recipe}")
endif()
separate_arguments(packages UNIX_COMMAND "${CMAKE_MATCH_1}")
foreach(package IN LISTS packages)
  if(package MATCHES "^(clang.*|libclang.*|valgrind|libgtest-dev|libgmock-dev|libbenchmark-dev)$")
    message(FATAL_ERROR "make demo installs ${package}, which only the tests need")
  endif()
endforeach()
if(NOT recipe MATCHES "cmake --preset demo[^\n]*\n[^\n]*\n?[^\n]*build/demo/examples/image_runtime_pipeline")
  message(FATAL_ERROR "make demo does not build and run the pipeline of the preset demo:\n${recipe}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} --preset demo -B ${WORK_DIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT rc EQUAL 0 OR output MATCHES "CMake (Warning|Deprecation|Error)|not used by the project")
  message(FATAL_ERROR "configuring the preset demo failed or warned (${rc}):\n${output}")
endif()
if(EXISTS ${WORK_DIR}/tests OR EXISTS ${WORK_DIR}/CTestTestfile.cmake)
  message(FATAL_ERROR "the demo's build configures tests")
endif()
file(READ ${WORK_DIR}/CMakeCache.txt cache)
if(cache MATCHES "(GTest|benchmark)_DIR:PATH=")
  message(FATAL_ERROR "the demo's build looks up ${CMAKE_MATCH_1}")
endif()
file(READ ${WORK_DIR}/build.ninja ninja)
if(NOT ninja MATCHES "build examples/image_runtime_pipeline:")
  message(FATAL_ERROR "the demo's build has no pipeline program")
endif()
