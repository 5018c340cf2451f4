# The CMake package (find_package(abelian CONFIG) gives abelian::abelian),
# its version file, the pkg-config file and the manual page.
include(CMakePackageConfigHelpers)

set(ABELIAN_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/abelian")

install(EXPORT abelianTargets
    NAMESPACE abelian::
    DESTINATION "${ABELIAN_CMAKE_DIR}")

configure_package_config_file(
    "${PROJECT_SOURCE_DIR}/cmake/abelianConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/abelianConfig.cmake"
    INSTALL_DESTINATION "${ABELIAN_CMAKE_DIR}")
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/abelianConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/abelianConfig.cmake"
    "${PROJECT_BINARY_DIR}/abelianConfigVersion.cmake"
    DESTINATION "${ABELIAN_CMAKE_DIR}")

# The .pc file finds the prefix from its own place, so that an installed
# copy works wherever `cmake --install --prefix` put it. Paths that
# GNUInstallDirs made absolute stay as they are.
file(RELATIVE_PATH ABELIAN_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ABELIAN_PC_PREFIX "${ABELIAN_PC_PREFIX}")
foreach(dir INCLUDEDIR LIBDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(ABELIAN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(ABELIAN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/abelian.pc.in" "${PROJECT_BINARY_DIR}/abelian.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/abelian.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(FILES "${PROJECT_SOURCE_DIR}/docs/abelian-sets.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
