# What `cmake --install` gives a host: the public header, the engine library and
# the platform library the engine links (found beside it through $ORIGIN), a
# pkg-config file and a CMake package (find_package(DoZevivArerAz)).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(DoZevivArerAz INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(DoZevivArerAz vc_platform PROPERTIES INSTALL_RPATH "$ORIGIN")
add_library(DoZevivArerAz::DoZevivArerAz ALIAS DoZevivArerAz)

set(VC_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DoZevivArerAz)
install(TARGETS DoZevivArerAz EXPORT DoZevivArerAzTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vc_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/DoZevivArerAz.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT DoZevivArerAzTargets NAMESPACE DoZevivArerAz:: DESTINATION ${VC_CMAKE_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DoZevivArerAzConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DoZevivArerAzConfig.cmake INSTALL_DESTINATION ${VC_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DoZevivArerAzConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DoZevivArerAzConfig.cmake
              ${PROJECT_BINARY_DIR}/DoZevivArerAzConfigVersion.cmake
        DESTINATION ${VC_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so it stays right
# whatever prefix the installation is given.
file(RELATIVE_PATH VC_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VC_PC_TO_PREFIX "${VC_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/DoZevivArerAz.pc.in ${PROJECT_BINARY_DIR}/DoZevivArerAz.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/DoZevivArerAz.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
