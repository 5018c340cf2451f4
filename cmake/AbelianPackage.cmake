# The CMake package (find_package(abelian CONFIG) gives abelian::abelian),
# its version file, the pkg-config file, the manual page, the licence and the
# changelog.
include(CMakePackageConfigHelpers)

# Writes `content` to `path` only when it differs, so that an unchanged file
# keeps its time stamp and rebuilds nothing.
function(abelian_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old_content)
        if(old_content STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

# Compresses `path` with gzip at the highest level and without the time stamp
# in the header (Debian asks for both), and sets `out_var` to the compressed
# file; without gzip it sets `out_var` to `path` itself.
find_program(ABELIAN_GZIP gzip)
function(abelian_gzip path out_var)
    if(NOT ABELIAN_GZIP)
        set(${out_var} "${path}" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND "${ABELIAN_GZIP}" -9 -n -c
        INPUT_FILE "${path}" OUTPUT_FILE "${path}.gz" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip failed on ${path}")
    endif()
    set(${out_var} "${path}.gz" PARENT_SCOPE)
endfunction()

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

# The .pc file names the install prefix, as Debian's do: pkg-config then
# knows the system's folders and leaves them out of the flags. A copy that
# lies elsewhere is found with --define-variable=prefix=<dir>, so the other
# folders are given relative to ${prefix}, unless GNUInstallDirs made them
# absolute.
foreach(dir INCLUDEDIR LIBDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(ABELIAN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(ABELIAN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
# The library runs threads; where they need a flag or a library of their own
# (-pthread, -lpthread), its users link with it.
set(ABELIAN_PC_THREAD_LIBS "")
if(CMAKE_THREAD_LIBS_INIT)
    set(ABELIAN_PC_THREAD_LIBS " ${CMAKE_THREAD_LIBS_INIT}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/cmake/abelian.pc.in" "${PROJECT_BINARY_DIR}/abelian.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/abelian.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# The documents are named after the program, as the packages are. The
# licence and the changelog form a component of their own, so that the Debian
# package can carry them in the form Debian asks for instead (see
# AbelianCPack.cmake); a plain install takes them as they are.
set(ABELIAN_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/abelian-sets")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
    DESTINATION "${ABELIAN_DOC_DIR}"
    COMPONENT documentation)

# The manual page in the source tree names no version, so that it reads the
# same in every checkout; the installed page carries the project's version in
# its header line, and is compressed as manual pages are on Debian. Editing
# the page reruns this step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/abelian-sets.1")
file(READ "${PROJECT_SOURCE_DIR}/docs/abelian-sets.1" ABELIAN_MAN_SOURCE)
string(REGEX REPLACE "^(\\.TH [^\n]*\")abelian-sets(\")" "\\1abelian-sets ${PROJECT_VERSION}\\2"
    ABELIAN_MAN_PAGE "${ABELIAN_MAN_SOURCE}")
if(ABELIAN_MAN_PAGE STREQUAL ABELIAN_MAN_SOURCE)
    message(FATAL_ERROR "docs/abelian-sets.1 must begin with a .TH line whose fourth field is \"abelian-sets\": "
        "the build puts the version there")
endif()
abelian_write_if_changed("${PROJECT_BINARY_DIR}/man/abelian-sets.1" "${ABELIAN_MAN_PAGE}")
abelian_gzip("${PROJECT_BINARY_DIR}/man/abelian-sets.1" ABELIAN_MAN_INSTALLED)
install(FILES "${ABELIAN_MAN_INSTALLED}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
