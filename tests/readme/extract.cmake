# Copies the first ```cpp block (or ```LANGUAGE) of one section of README.md
# to SOURCE and the first ```text block after it to EXPECTED: the example as
# printed and the output that the page says it prints.
#
# Expects README, SECTION (the heading's text), SOURCE and EXPECTED; LANGUAGE
# is optional.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/sections.cmake")

if(NOT LANGUAGE)
    set(LANGUAGE cpp)
endif()
readme_section("${README}" "${SECTION}" section)
fenced_block("${section}" "${LANGUAGE}" code after_code)
fenced_block("${after_code}" text output unused)
file(WRITE "${SOURCE}" "${code}")
file(WRITE "${EXPECTED}" "${output}")
