# Configures and builds the project in this folder, which adds abelian-sets
# with add_subdirectory, runs its consumer, and builds each probe, which
# must fail because the header it asks for is not on its include path.
#
# Expects SOURCE_DIR, WORK_DIR, CXX_COMPILER and CXX_FLAGS; EMULATOR, when
# given, is the command that runs what a cross compiler built.
cmake_minimum_required(VERSION 3.25)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
    endif()
    message(STATUS "ok: ${ARGN}")
endfunction()

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/subproject" -B "${build}" "-DABELIAN_SOURCE_DIR=${SOURCE_DIR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build "${build}" --parallel 2)
run(${EMULATOR} "${build}/consumer")

foreach(probe common:common.hpp workspace:group/engine/workspace.hpp)
    string(REPLACE ":" ";" probe "${probe}")
    list(GET probe 0 name)
    list(GET probe 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target probe_${name}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(status EQUAL 0)
        message(FATAL_ERROR "\"${header}\" resolves for a user of abelian::abelian")
    endif()
    string(FIND "${out}" "${header}" named)
    if(named EQUAL -1 OR NOT out MATCHES "No such file|file not found")
        message(FATAL_ERROR "probe_${name} failed, but not for want of \"${header}\":\n${out}")
    endif()
    message(STATUS "ok: \"${header}\" is not found")
endforeach()
