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
  DESTINATION ${VLK_CMAKE_INSTALL_DIR})
