# Install rules: the static library, its headers, a relocatable CMake package
# (find_package(zylmemtable), target zyl::memtable) and a relocatable pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_zyl_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/zylmemtable)
set(_zyl_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set_target_properties(zylmemtable PROPERTIES EXPORT_NAME memtable)
install(TARGETS zylmemtable EXPORT zylmemtableTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zylmemtable
  FILES_MATCHING PATTERN "*.h")

# CMake strips no static archive on `cmake --install --strip` (a full strip would
# remove the symbols a linker needs); drop its debug information instead, so an
# archive built with debug information installs small and names no build folder.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zylmemtable>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

install(EXPORT zylmemtableTargets
  NAMESPACE zyl::
  DESTINATION ${_zyl_cmakedir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zylmemtableConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zylmemtableConfig.cmake
  INSTALL_DESTINATION ${_zyl_cmakedir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zylmemtableConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zylmemtableConfig.cmake
  ${PROJECT_BINARY_DIR}/zylmemtableConfigVersion.cmake
  DESTINATION ${_zyl_cmakedir})

# The .pc file finds its prefix from its own folder, so the installed tree can be moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZYL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ZYL_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _zyl_up "/root/${_zyl_pcdir}" "/root")
  string(REGEX REPLACE "/$" "" _zyl_up "${_zyl_up}")
  set(ZYL_PC_PREFIX "\${pcfiledir}/${_zyl_up}")
  set(ZYL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZYL_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/zylmemtable")
else()
  set(ZYL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/zylmemtable")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zylmemtable.pc.in
  ${PROJECT_BINARY_DIR}/zylmemtable.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zylmemtable.pc DESTINATION ${_zyl_pcdir})
