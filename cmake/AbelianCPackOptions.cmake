# Read by cpack once per package format. A Debian package carries the
# licence and the changelogs in the form Debian asks for (the `debian`
# component) and its files at their places under /; an archive carries LICENSE
# and CHANGELOG.md as a plain install does (the `documentation` component),
# inside one folder named after the package.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_COMPONENTS_ALL Unspecified debian)
else()
    set(CPACK_COMPONENTS_ALL Unspecified documentation)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
