# Reading README.md: a section, and the fenced blocks inside it. Included by
# the scripts that test the page's examples.

# Sets `out` to the section of the file `readme` under the heading
# "## <heading>", up to the next heading of the same level.
function(readme_section readme heading out)
    file(READ "${readme}" page)
    string(FIND "${page}" "\n## ${heading}\n" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${readme} has no section '## ${heading}'")
    endif()
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${page}" ${start} -1 section)
    string(FIND "${section}" "\n## " end)
    if(NOT end EQUAL -1)
        string(SUBSTRING "${section}" 0 ${end} section)
    endif()
    set(${out} "${section}" PARENT_SCOPE)
endfunction()

# Sets `out` to the text of the first block fenced with ```<language> in
# `text`, from its first line to the end of its last, and `rest` to what
# follows the block.
function(fenced_block text language out rest)
    set(opening "```${language}\n")
    string(FIND "${text}" "\n${opening}" begin)
    if(begin EQUAL -1)
        string(REGEX MATCH "^[^\n]*" heading "${text}")
        message(FATAL_ERROR "'${heading}' has no ```${language} block")
    endif()
    string(LENGTH "\n${opening}" opening_length)
    math(EXPR begin "${begin} + ${opening_length}")
    string(SUBSTRING "${text}" ${begin} -1 body)
    # The closing fence starts a line; the block may begin with an empty one.
    string(FIND "\n${body}" "\n```" close)
    if(close EQUAL -1)
        message(FATAL_ERROR "a ```${language} block is not closed")
    endif()
    string(SUBSTRING "${body}" 0 ${close} block)
    math(EXPR after "${close} + 3")
    string(SUBSTRING "${body}" ${after} -1 remainder)
    set(${out} "${block}" PARENT_SCOPE)
    set(${rest} "${remainder}" PARENT_SCOPE)
endfunction()
