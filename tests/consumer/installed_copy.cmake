# What the scripts that use an installed copy of the library share: running
# a step, finding the copy's pkg-config file, and the flag of a C++ standard
# newer than C++20. Included by check.cmake and the README's tests.

# Runs a command; any failure stops the script with the command's output.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
    endif()
    message(STATUS "ok: ${ARGN}")
endfunction()

# Sets `out` to the pkg-config file of the copy installed under `prefix`,
# after checking that it names `install_prefix`, the prefix the copy was
# built for.
function(installed_pc_file prefix install_prefix out)
    file(GLOB_RECURSE pc_file "${prefix}/*/abelian.pc")
    if(NOT pc_file)
        message(FATAL_ERROR "no abelian.pc under ${prefix}")
    endif()
    file(STRINGS "${pc_file}" prefix_line REGEX "^prefix=")
    if(NOT prefix_line STREQUAL "prefix=${install_prefix}")
        message(FATAL_ERROR "${pc_file} names '${prefix_line}', not prefix=${install_prefix}")
    endif()
    set(${out} "${pc_file}" PARENT_SCOPE)
endfunction()

# Sets `out` to the flag that asks `compiler` for the C++ standard after
# C++20: -std=c++23, or -std=c++2b where the compiler knows it by that name.
function(newer_standard_flag compiler out)
    foreach(flag -std=c++23 -std=c++2b)
        execute_process(COMMAND "${compiler}" ${flag} -fsyntax-only -x c++ /dev/null
            RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
        if(status EQUAL 0)
            set(${out} ${flag} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${compiler} knows no C++ standard after C++20")
endfunction()
