# Packages: a Debian package and a .tar.gz of the program and the library,
# and, when the Python package is built, a second Debian package with it,
# python3-abelian; built by `cmake --workflow --preset package` (or `cpack`
# in a configured build folder). Only the top-level project includes this
# file.
#
# The version is the project's. The release date comes from this version's
# entry in CHANGELOG.md, so that a version without an entry stops here.

set(ABELIAN_PACKAGE_MAINTAINER "The abelian-sets authors <abelian-sets@example.org>"
    CACHE STRING "Name and address of whoever builds the packages, for the Debian control file and changelog")

# Reads "## [VERSION] - YYYY-MM-DD" from the changelog and sets `out_var` to
# the date in the form of Debian changelogs, "Mon, 14 Dec 2026 00:00:00 +0000".
function(abelian_release_date out_var)
    file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" heading
        REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    if(NOT heading)
        message(FATAL_ERROR "CHANGELOG.md has no dated entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\" "
            "for the project's version")
    endif()
    string(REGEX MATCH "([0-9]+)-([0-9]+)-([0-9]+)$" date "${heading}")
    math(EXPR year "${CMAKE_MATCH_1}")
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
    # The day of the week by Sakamoto's method: January and February count
    # as the last months of the year before, so that leap days come last.
    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET month_offsets ${index} offset)
    set(y ${year})
    if(month LESS 3)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
    set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
    set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekday_names ${weekday} weekday_name)
    list(GET month_names ${index} month_name)
    if(day LESS 10)
        set(day "0${day}")
    endif()
    set(${out_var} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Sets `copyright_var` to the holder line of LICENSE ("2026 the abelian-sets
# authors") and `body_var` to the conditions below it as the body of a Debian
# copyright paragraph: every line indented by one space, empty lines as " .".
function(abelian_debian_licence copyright_var body_var)
    file(READ "${PROJECT_SOURCE_DIR}/LICENSE" text)
    if(NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
        message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the conditions")
    endif()
    set(copyright "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" body)
    string(REPLACE "\n\n" "\n.\n" body "${body}")
    string(REPLACE "\n" "\n " body "${body}")
    set(${copyright_var} "${copyright}" PARENT_SCOPE)
    set(${body_var} " ${body}" PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_NAME "abelian-sets")
set(CPACK_PACKAGE_VENDOR "the abelian-sets authors")
set(CPACK_PACKAGE_CONTACT "${ABELIAN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "element sets of the finite abelian groups of every order up to a bound")
set(CPACK_PACKAGE_DESCRIPTION
    "abelian-sets reads a bound N and, for every order n from 2 to N, lists the
abelian group types of order n with their cyclic decomposition, codes the
elements in mixed radix, and prints for each block selector the non-identity
elements whose selector value equals their co-order.

The package holds the program, the C++20 static library it is built on with
its headers, a CMake package (find_package(abelian)) and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/")

# Each package is one file of several install components, and each Debian
# package one group of them: which documents a package takes, and whether
# the Python package goes in, depends on the format
# (AbelianCPackOptions.cmake chooses).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/AbelianCPackOptions.cmake")
set(CPACK_ABELIAN_PYTHON ${ABELIAN_BUILD_PYTHON})

# Debian: the library is static, so the package needs only what the program
# links at run time; dpkg-shlibdeps works out the C and C++ runtimes and
# their least versions.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION "math")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ABELIAN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian packages by group; a group's description has its own first
# line, so the summary is not put before it.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME "abelian-sets")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")

# The documents Debian asks for in /usr/share/doc/abelian-sets: the licence
# as a machine-readable copyright file, the package's own changelog and the
# upstream changelog, both compressed; and lintian's overrides, each with its
# reason. A plain install leaves them out.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
set(ABELIAN_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
abelian_release_date(ABELIAN_RELEASE_DATE_RFC2822)
abelian_debian_licence(ABELIAN_COPYRIGHT ABELIAN_LICENCE_BODY)
set(ABELIAN_DEBIAN_DIR "${PROJECT_BINARY_DIR}/debian")
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in" "${ABELIAN_DEBIAN_DIR}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${ABELIAN_DEBIAN_DIR}/changelog.Debian" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${ABELIAN_DEBIAN_DIR}/changelog" COPYONLY)
abelian_gzip("${ABELIAN_DEBIAN_DIR}/changelog.Debian" ABELIAN_DEBIAN_CHANGELOG)
abelian_gzip("${ABELIAN_DEBIAN_DIR}/changelog" ABELIAN_UPSTREAM_CHANGELOG)
install(FILES "${ABELIAN_DEBIAN_DIR}/copyright" "${ABELIAN_DEBIAN_CHANGELOG}" "${ABELIAN_UPSTREAM_CHANGELOG}"
    DESTINATION "${ABELIAN_DOC_DIR}"
    COMPONENT debian
    EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
    RENAME abelian-sets
    COMPONENT debian
    EXCLUDE_FROM_ALL)

# python3-abelian: the Python package (the `python` component) for the
# Python 3 it was built with, whose version's python3 it depends on, and on
# NumPy as Debian's numpy tools say for an extension built against its C
# interface: the least version of the same interface and the ABI. Its
# documents are those of abelian-sets, in its own folder.
if(CPACK_ABELIAN_PYTHON)
    math(EXPR abelian_next_minor "${Python3_VERSION_MINOR} + 1")
    set(abelian_python_depends
        "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${abelian_next_minor})")
    set(abelian_numpy_versions "/usr/share/numpy3/versions")
    if(EXISTS "${abelian_numpy_versions}")
        file(STRINGS "${abelian_numpy_versions}" abelian_numpy_abi REGEX "^abi [0-9]+$")
        file(STRINGS "${abelian_numpy_versions}" abelian_numpy_least REGEX "^api-min-version ")
        string(REPLACE "abi " "" abelian_numpy_abi "${abelian_numpy_abi}")
        string(REPLACE "api-min-version " "" abelian_numpy_least "${abelian_numpy_least}")
        string(APPEND abelian_python_depends
            ", python3-numpy (>= ${abelian_numpy_least}), python3-numpy-abi${abelian_numpy_abi}")
    else()
        string(APPEND abelian_python_depends ", python3-numpy")
    endif()
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME "python3-abelian")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SOURCE "abelian-sets")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${abelian_python_depends}")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "abelian group types and their element sets for Python (NumPy)
The Python package abelian gives, for every order n, the abelian group types
of order n with their cyclic decomposition, block selectors and the element
set of every selector, as abelian-sets reports them, each set a NumPy int32
array. Ranges of orders are worked out by threads of the library without the
GIL, in bounded memory.")
    # Python's compiled files made on installing and removed on removing, as
    # Debian's Python packages have them.
    foreach(script postinst prerm)
        configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/python3-abelian.${script}" "${ABELIAN_DEBIAN_DIR}/${script}"
            COPYONLY)
        list(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA "${ABELIAN_DEBIAN_DIR}/${script}")
    endforeach()
    set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(abelian_python_doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-abelian")
    install(FILES "${ABELIAN_DEBIAN_DIR}/copyright" "${ABELIAN_DEBIAN_CHANGELOG}" "${ABELIAN_UPSTREAM_CHANGELOG}"
        DESTINATION "${abelian_python_doc_dir}"
        COMPONENT python-debian
        EXCLUDE_FROM_ALL)
    install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/python3-abelian.lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
        RENAME python3-abelian
        COMPONENT python-debian
        EXCLUDE_FROM_ALL)
endif()

include(CPack)

cpack_add_component_group(program)
cpack_add_component(Unspecified GROUP program)
cpack_add_component(debian GROUP program)
cpack_add_component(documentation GROUP program)
if(CPACK_ABELIAN_PYTHON)
    cpack_add_component_group(python)
    cpack_add_component(python GROUP python)
    cpack_add_component(python-debian GROUP python)
endif()
