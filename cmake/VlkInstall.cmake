include(CMakePackageConfigHelpers)

set(VLK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/image_runtime)

install(EXPORT image_runtimeTargets NAMESPACE vlk:: DESTINATION ${VLK_CMAKE_INSTALL_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/image_runtimeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/image_runtimeConfig.cmake
  INSTALL_DESTINATION ${VLK_CMAKE_INSTALL_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/image_runtimeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/image_runtimeConfig.cmake
  ${PROJECT_BINARY_DIR}/image_runtimeConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/FindVlkImath.cmake
  DESTINATION ${VLK_CMAKE_INSTALL_DIR})

# pkg-config files for Meson, Make and plain compiler lines. They locate the
# prefix from their own folder, so they stay right for `cmake --install
# --prefix <dir>` and for a moved prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VLK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VLK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" VLK_PC_TO_PREFIX "${VLK_PC_TO_PREFIX}")
  set(VLK_PC_PREFIX "\${pcfiledir}/${VLK_PC_TO_PREFIX}")
endif()
foreach(pc image_runtime image_runtime_cpu)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
