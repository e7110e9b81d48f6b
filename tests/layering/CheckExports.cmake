# Checks that shared libraries export nothing of a private unit (run with
# cmake -DSOURCE_DIR=<top> -DLAYERS=<folder>... -DLIBRARIES=<file>... -DNM=<nm> -P).
# With -DBUILD_DIR=<build tree> -DWORK_DIR=<folder>, the build tree is first
# installed into <folder>/prefix and LIBRARIES are the names of installed
# libraries (vlk_core for lib/libvlk_core.so.0).
#
# The private units are the headers below an internal/ folder of each layer.
# Every class, struct and function they declare at namespace scope is named
# with its namespaces (VLK::ReadBackQueue, VLK::OGL::WindowSystem,
# VLK::VLK_private::injectAllocationFailure); a library whose dynamic symbol
# table (nm -D --defined-only -C) holds a symbol naming one of them, as a
# member, a function, a vtable or type information or as a template argument,
# exports a private unit. A library that exports nothing of the namespace VLK
# fails too, so that an empty or unreadable table cannot pass.
cmake_minimum_required(VERSION 3.25)

foreach(input SOURCE_DIR LAYERS LIBRARIES NM)
  if(NOT ${input})
    message(FATAL_ERROR "CheckExports.cmake needs -D${input}=...")
  endif()
endforeach()

# The namespace-scope declarations of one header, as qualified names. The
# headers keep to the tree's format: namespaces and their contents start in
# the first column, a namespace closes with "} // namespace ...", a function
# body defined in the header with a lone "}", a class with "};";
# class members are indented.
function(private_names header out)
  file(READ ${header} text)
  # Semicolons and brackets would split or join the lines as CMake list items.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(scope "")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace ([A-Za-z_][A-Za-z0-9_]*) {")
      list(APPEND scope ${CMAKE_MATCH_1})
      continue()
    elseif(line MATCHES "^namespace {")
      list(APPEND scope "(anonymous)")
      continue()
    elseif(line MATCHES "^} // namespace")
      list(POP_BACK scope)
      continue()
    endif()
    if("(anonymous)" IN_LIST scope)
      continue()
    endif()
    set(name "")
    string(REGEX REPLACE "^template <.*> " "" declaration "${line}")
    # (Each MATCHES sets CMAKE_MATCH_<n> anew: the exclusions come first.)
    if(declaration MATCHES "<semicolon>$" AND declaration MATCHES "^(class|struct) [A-Za-z_0-9]*<semicolon>$")
      # a forward declaration
    elseif(declaration MATCHES "^(class|struct) ([A-Za-z_][A-Za-z0-9_:]*)")
      set(name ${CMAKE_MATCH_2})
    elseif(declaration MATCHES "^(return|using|typedef|static_assert|enum|namespace|friend)[ (]")
      # not a declaration of a class or function
    elseif(declaration MATCHES "^[A-Za-z_]([^=(]*[ *&])?([A-Za-z_][A-Za-z0-9_]*)\\(")
      set(name ${CMAKE_MATCH_2})
    endif()
    if(name)
      list(JOIN scope "::" qualifier)
      list(APPEND names "${qualifier}::${name}")
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(private "")
set(origins "")
foreach(layer IN LISTS LAYERS)
  file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h)
  list(FILTER headers INCLUDE REGEX "/internal/")
  foreach(header IN LISTS headers)
    private_names(${SOURCE_DIR}/${header} names)
    foreach(name IN LISTS names)
      list(APPEND private ${name})
      string(MAKE_C_IDENTIFIER "${name}" key)
      set(origin_${key} ${header})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES private)

if(BUILD_DIR)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing ${BUILD_DIR} failed (${rc}):\n${output}")
  endif()
  set(installed "")
  foreach(name IN LISTS LIBRARIES)
    file(GLOB_RECURSE found ${WORK_DIR}/prefix/lib*/lib${name}.so.0)
    if(NOT found)
      message(FATAL_ERROR "lib${name}.so.0 is not installed below ${WORK_DIR}/prefix")
    endif()
    list(APPEND installed ${found})
  endforeach()
  set(LIBRARIES ${installed})
endif()
if(NOT private)
  message(FATAL_ERROR "no private declarations found below ${SOURCE_DIR}/{${LAYERS}}/internal")
endif()
list(JOIN private "|" alternatives)
set(pattern "(^|[^A-Za-z0-9_:])(${alternatives})([^A-Za-z0-9_]|$)")

set(failures "")
foreach(library IN LISTS LIBRARIES)
  get_filename_component(library_name ${library} NAME)
  execute_process(COMMAND ${NM} -D --defined-only -C ${library}
    RESULT_VARIABLE rc OUTPUT_VARIABLE table ERROR_VARIABLE errors)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed (${rc}) on ${library}:\n${errors}")
  endif()
  string(REPLACE ";" "<semicolon>" table "${table}")
  string(REPLACE "[" "<open>" table "${table}")
  string(REPLACE "]" "<close>" table "${table}")
  string(REPLACE "\n" ";" symbols "${table}")
  set(public 0)
  foreach(entry IN LISTS symbols)
    # "<address> <type> <symbol>"
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${entry}")
    if(symbol MATCHES "VLK::")
      math(EXPR public "${public} + 1")
    endif()
    if(symbol MATCHES "${pattern}")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" key)
      string(REPLACE "<open>" "[" symbol "${symbol}")
      string(REPLACE "<close>" "]" symbol "${symbol}")
      list(APPEND failures "${library_name} exports ${symbol}, of the private ${origin_${key}}")
    endif()
  endforeach()
  if(public EQUAL 0)
    list(APPEND failures "${library_name} exports nothing of the namespace VLK")
  endif()
  message(STATUS "${library_name}: ${public} exported symbols of the namespace VLK")
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "private units exported:\n  ${text}")
endif()
list(LENGTH private count)
message(STATUS "no library exports any of the ${count} private declarations")
