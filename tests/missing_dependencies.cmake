# Configures the project with GoogleTest or Google Benchmark hidden and checks
# that configuring stops with a message that names the Debian package to
# install and the two options that leave tests and benchmarks out; and that
# with those options the project configures without either.
#
# Expects SOURCE_DIR, WORK_DIR, GENERATOR and CXX_COMPILER.
cmake_minimum_required(VERSION 3.25)

set(leave_out "-DABELIAN_BUILD_TESTS=OFF -DABELIAN_BUILD_BENCHMARKS=OFF")
set(hide_gtest "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
set(hide_benchmark "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON")

# name | arguments | whether configuring succeeds | the Debian package named
set(cases
    "gtest|${hide_gtest}|no|libgtest-dev"
    "benchmark|${hide_benchmark}|no|libbenchmark-dev"
    "both left out|${hide_gtest} ${hide_benchmark} ${leave_out}|yes|")

foreach(case IN LISTS cases)
    string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$" _ "${case}")
    set(name "${CMAKE_MATCH_1}")
    separate_arguments(arguments UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(succeeds "${CMAKE_MATCH_3}")
    set(package "${CMAKE_MATCH_4}")

    set(build "${WORK_DIR}/${name}")
    file(REMOVE_RECURSE "${build}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" ${arguments}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(succeeds)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${name}: configuring failed\n${out}")
        endif()
    else()
        if(status EQUAL 0)
            message(FATAL_ERROR "${name}: configuring succeeded with the library hidden")
        endif()
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
        foreach(expected "apt-get install ${package}" "${leave_out}")
            string(FIND "${flat}" "${expected}" at)
            if(at EQUAL -1)
                message(FATAL_ERROR "${name}: the message does not name \"${expected}\"\n${out}")
            endif()
        endforeach()
    endif()
    message(STATUS "ok: ${name}")
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
