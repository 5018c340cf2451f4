# Builds the library example of the README as the page tells a reader to,
# against a copy of this build installed as a package would be (DESTDIR):
# with the page's CMakeLists.txt through find_package, and with its
# pkg-config command line, as written and again with a standard newer than
# C++20. Every program must print what the page shows. The command line runs
# with this build's compiler and flags in place of its `c++`, and pkg-config
# finds the staged copy through PKG_CONFIG_SYSROOT_DIR.
#
# Expects README, BUILD_DIR, INSTALL_PREFIX (the build's), WORK_DIR,
# CXX_COMPILER and CXX_FLAGS; EMULATOR, the command that runs what a cross
# compiler built, is optional.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/sections.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../consumer/installed_copy.cmake")

readme_section("${README}" "The library" section)
fenced_block("${section}" cpp example after_example)
fenced_block("${after_example}" text expected unused)
fenced_block("${section}" cmake lists unused)
fenced_block("${section}" sh command_line unused)
string(STRIP "${command_line}" command_line)
if(NOT command_line MATCHES "^c\\+\\+ (.*)$")
    message(FATAL_ERROR "the library's compiler line does not start with c++: ${command_line}")
endif()
set(compiler_arguments "${CMAKE_MATCH_1}")

# Runs `program` in `dir` and compares what it prints with the page.
function(expect_page_output dir program)
    execute_process(COMMAND ${EMULATOR} "${program}" WORKING_DIRECTORY "${dir}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${program} failed (${status}):\n${errors}")
    endif()
    if(NOT output STREQUAL expected)
        message(FATAL_ERROR "${program} printed\n---\n${output}---\nbut the README says\n---\n${expected}---")
    endif()
    message(STATUS "ok: ${program} prints what the README shows")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(root "${WORK_DIR}/root")
set(ENV{DESTDIR} "${root}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}")
unset(ENV{DESTDIR})
set(prefix "${root}${INSTALL_PREFIX}")

# The page's CMakeLists.txt, with the example beside it as the page names it.
file(WRITE "${WORK_DIR}/cmake/CMakeLists.txt" "${lists}")
file(WRITE "${WORK_DIR}/cmake/example.cpp" "${example}")
run(${CMAKE_COMMAND} -S "${WORK_DIR}/cmake" -B "${WORK_DIR}/cmake/build" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake/build")
expect_page_output("${WORK_DIR}/cmake" "${WORK_DIR}/cmake/build/example")

# The page's pkg-config line, and the same with a newer standard.
installed_pc_file("${prefix}" "${INSTALL_PREFIX}" pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
newer_standard_flag("${CXX_COMPILER}" newer)
string(REPLACE "-std=c++20" "${newer}" newer_arguments "${compiler_arguments}")
if(newer_arguments STREQUAL compiler_arguments)
    message(FATAL_ERROR "the library's compiler line does not name -std=c++20: ${command_line}")
endif()
foreach(variant IN ITEMS as-written newer-standard)
    set(dir "${WORK_DIR}/pkg-config-${variant}")
    file(WRITE "${dir}/example.cpp" "${example}")
    set(arguments "${compiler_arguments}")
    if(variant STREQUAL "newer-standard")
        set(arguments "${newer_arguments}")
    endif()
    run(sh -c "\"${CXX_COMPILER}\" ${CXX_FLAGS} ${arguments}" WORKING_DIRECTORY "${dir}")
    expect_page_output("${dir}" "${dir}/example")
endforeach()
