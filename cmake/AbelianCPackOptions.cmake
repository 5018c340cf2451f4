# Read by cpack once per package format. The Debian packages carry the
# licence and the changelogs in the form Debian asks for (the `debian` and
# `python-debian` components) and their files at their places under /, one
# package per group: abelian-sets, and python3-abelian when the Python
# package was built. The archive is the program and the library alone, with
# LICENSE and CHANGELOG.md as a plain install has them (the `documentation`
# component), inside one folder named after the package.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL Unspecified debian)
    if(CPACK_ABELIAN_PYTHON)
        list(APPEND CPACK_COMPONENTS_ALL python python-debian)
    endif()
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
    # Each group's description begins with its own summary.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
else()
    set(CPACK_COMPONENTS_ALL Unspecified documentation)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
