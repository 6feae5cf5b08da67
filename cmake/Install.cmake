include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS zylmemtable EXPORT zylmemtableTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zylmemtable)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zylmemtable
  FILES_MATCHING PATTERN "*.h")
install(EXPORT zylmemtableTargets
  NAMESPACE zyl::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zylmemtable)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zylmemtableConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zylmemtableConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zylmemtable)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zylmemtableConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zylmemtableConfig.cmake
  ${PROJECT_BINARY_DIR}/zylmemtableConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zylmemtable)

configure_file(${PROJECT_SOURCE_DIR}/cmake/zylmemtable.pc.in
  ${PROJECT_BINARY_DIR}/zylmemtable.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zylmemtable.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
