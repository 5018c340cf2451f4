# Copies the first ```cpp block (or ```LANGUAGE) of one section of README.md
# to SOURCE and the first ```text block after it to EXPECTED: the example as
# printed and the output that the page says it prints.
#
# Expects README, SECTION (the heading's text), SOURCE and EXPECTED; LANGUAGE
# is optional.
cmake_minimum_required(VERSION 3.25)

file(READ "${README}" page)

# The section runs from its heading to the next heading of the same level.
string(FIND "${page}" "\n## ${SECTION}\n" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${README} has no section '## ${SECTION}'")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${page}" ${start} -1 section)
string(FIND "${section}" "\n## " end)
if(NOT end EQUAL -1)
    string(SUBSTRING "${section}" 0 ${end} section)
endif()

# Sets `out` to the text of the first block fenced with ```<language> in
# `text`, from its first line to the end of its last, and `rest` to what
# follows the block.
function(fenced_block text language out rest)
    set(opening "```${language}\n")
    string(FIND "${text}" "\n${opening}" begin)
    if(begin EQUAL -1)
        message(FATAL_ERROR "section '## ${SECTION}' has no ```${language} block")
    endif()
    string(LENGTH "\n${opening}" opening_length)
    math(EXPR begin "${begin} + ${opening_length}")
    string(SUBSTRING "${text}" ${begin} -1 body)
    # The closing fence starts a line; the block may begin with an empty one.
    string(FIND "\n${body}" "\n```" close)
    if(close EQUAL -1)
        message(FATAL_ERROR "the ```${language} block of '## ${SECTION}' is not closed")
    endif()
    string(SUBSTRING "${body}" 0 ${close} block)
    math(EXPR after "${close} + 3")
    string(SUBSTRING "${body}" ${after} -1 remainder)
    set(${out} "${block}" PARENT_SCOPE)
    set(${rest} "${remainder}" PARENT_SCOPE)
endfunction()

if(NOT LANGUAGE)
    set(LANGUAGE cpp)
endif()
fenced_block("${section}" "${LANGUAGE}" code after_code)
fenced_block("${after_code}" text output unused)
file(WRITE "${SOURCE}" "${code}")
file(WRITE "${EXPECTED}" "${output}")
