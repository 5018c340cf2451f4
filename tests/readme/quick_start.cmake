# Runs the README's quick start as a newcomer would, with no input to give.
#
# The quick start's first block holds two command lines: the first builds the
# program and runs it, the second builds and tests everything and is the one
# CI runs. The first line's building steps are not repeated here: every test
# run follows a build with the same presets, and a second configure and
# build would cost about a minute of processor time for nothing new. What
# this script checks is what a reader sees. The steps name one configure
# preset and build the program's target; the program they run lies in that
# preset's build folder; and that last step, run as written with standard
# input from /dev/null in a scratch folder whose build folder holds this
# build's program, ends with status 0 and prints a report: a run that waits
# for a bound finds none there and fails.
#
# Expects README, SOURCE_DIR, PROGRAM (this build's program), PROGRAM_TARGET
# (its target's name) and WORK_DIR; EMULATOR, the command that runs what a
# cross compiler built, is optional.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/sections.cmake")

readme_section("${README}" "Quick start" section)
fenced_block("${section}" sh block unused)
string(REGEX REPLACE "\n+$" "" block "${block}")
string(REPLACE "\n" ";" lines "${block}")
list(LENGTH lines line_count)
if(NOT line_count EQUAL 2)
    message(FATAL_ERROR "the quick start's first block holds ${line_count} lines, not two:\n${block}")
endif()
list(GET lines 0 first_line)
list(GET lines 1 second_line)

# The second line is the one CI runs.
file(READ "${SOURCE_DIR}/.ci/run" ci_script)
string(FIND "${ci_script}" "${second_line}" at)
if(at EQUAL -1)
    message(FATAL_ERROR ".ci/run does not run the quick start's second line: ${second_line}")
endif()

# The first line: building steps, then the run.
if(first_line MATCHES ";")
    message(FATAL_ERROR "the quick start's first line should be steps joined by &&: ${first_line}")
endif()
string(REPLACE "&&" ";" steps "${first_line}")
list(POP_BACK steps run)
string(STRIP "${run}" run)
set(preset "")
set(last_step "")
foreach(step IN LISTS steps)
    string(STRIP "${step}" step)
    set(last_step "${step}")
    if(NOT step MATCHES "^cmake .*--preset ([A-Za-z0-9_-]+)( |$)")
        message(FATAL_ERROR "the quick start's building step '${step}' does not use a CMake preset")
    endif()
    if(preset AND NOT preset STREQUAL CMAKE_MATCH_1)
        message(FATAL_ERROR "the quick start's steps use the presets ${preset} and ${CMAKE_MATCH_1}")
    endif()
    set(preset "${CMAKE_MATCH_1}")
endforeach()
if(NOT preset)
    message(FATAL_ERROR "the quick start's first line does not build before it runs: ${first_line}")
endif()
if(NOT last_step MATCHES "--target ${PROGRAM_TARGET}( |$)")
    message(FATAL_ERROR "the quick start's last building step does not build ${PROGRAM_TARGET}: ${last_step}")
endif()

# The preset's build folder, through the presets it inherits from.
file(READ "${SOURCE_DIR}/CMakePresets.json" presets)
string(JSON preset_count LENGTH "${presets}" configurePresets)
math(EXPR last_index "${preset_count} - 1")
set(name "${preset}")
set(binary_dir "")
while(NOT binary_dir)
    set(found "")
    foreach(index RANGE ${last_index})
        string(JSON candidate GET "${presets}" configurePresets ${index} name)
        if(candidate STREQUAL name)
            set(found ${index})
        endif()
    endforeach()
    if(found STREQUAL "")
        message(FATAL_ERROR "CMakePresets.json has no configure preset ${name}")
    endif()
    string(JSON binary_dir ERROR_VARIABLE no_dir GET "${presets}" configurePresets ${found} binaryDir)
    if(no_dir)
        set(binary_dir "")
        string(JSON name ERROR_VARIABLE no_parent GET "${presets}" configurePresets ${found} inherits)
        if(no_parent)
            message(FATAL_ERROR "the configure preset ${preset} names no build folder")
        endif()
    endif()
endwhile()
string(REPLACE "\${sourceDir}" "." binary_dir "${binary_dir}")
string(REPLACE "\${presetName}" "${preset}" binary_dir "${binary_dir}")
get_filename_component(program_name "${PROGRAM}" NAME)
string(FIND " ${run} " " ${binary_dir}/${program_name} " at)
if(at EQUAL -1)
    message(FATAL_ERROR "the quick start's run '${run}' does not name ${binary_dir}/${program_name}, "
        "which the preset ${preset} builds")
endif()

# The run, as written.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/${binary_dir}")
if(EMULATOR)
    # A cross build's program starts under its emulator.
    string(REPLACE ";" " " emulator "${EMULATOR}")
    file(WRITE "${WORK_DIR}/${binary_dir}/${program_name}" "#!/bin/sh\nexec ${emulator} '${PROGRAM}' \"$@\"\n")
    file(CHMOD "${WORK_DIR}/${binary_dir}/${program_name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
else()
    file(CREATE_LINK "${PROGRAM}" "${WORK_DIR}/${binary_dir}/${program_name}" SYMBOLIC)
endif()
execute_process(COMMAND sh -c "${run}"
    WORKING_DIRECTORY "${WORK_DIR}"
    INPUT_FILE /dev/null
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${run}' with no input ended with ${status}:\n${errors}")
endif()
# Blocks of three lines: empty, the cyclic orders, the sets or their sizes.
if(NOT output MATCHES "^(\n\\[[0-9, ]+\\]\n\\[[][0-9, ]*\\]\n)+$")
    message(FATAL_ERROR "'${run}' did not print a report:\n${output}\n${errors}")
endif()
string(LENGTH "${output}" output_length)
message(STATUS "'${run}' printed a report of ${output_length} bytes without input")
