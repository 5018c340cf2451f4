# Runs PROGRAM (with the arguments ARGUMENTS, if given) and compares its
# standard output with the file EXPECTED. EMULATOR, when given, is the
# command that runs a cross-compiled PROGRAM.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGUMENTS}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${status}):\n${errors}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${PROGRAM} printed\n---\n${output}---\nbut the README says\n---\n${expected}---")
endif()
message(STATUS "the output is the one the README shows")
