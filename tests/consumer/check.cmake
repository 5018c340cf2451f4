# Builds and runs the consumer against an installed copy of the library,
# twice: through find_package and through pkg-config. The copy is either made
# here, by installing BUILD_DIR to a scratch prefix, or given as PREFIX (an
# unpacked package, for instance). INSTALL_PREFIX is the prefix the copy was
# built for: its pkg-config file must name it, and pkg-config is told where
# the copy lies instead with --define-variable=prefix=..., as a user of a
# copy elsewhere would. With the flags it gives, a program built for a newer
# standard than C++20 must keep it. With VERSION it also checks the
# documents of the copy: the licence, and a manual page that names this
# version.
#
# Expects SOURCE_DIR, WORK_DIR, INSTALL_PREFIX and either BUILD_DIR or
# PREFIX; CXX_COMPILER (c++ when not given), CXX_FLAGS and VERSION are
# optional, and so is EMULATOR, the command that runs what a cross compiler
# built.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/installed_copy.cmake")

# The licence is LICENSE in a plain install and copyright in the Debian
# package; the manual page is compressed wherever gzip was found.
function(check_documents prefix version)
    set(doc_dir "${prefix}/share/doc/abelian-sets")
    file(GLOB licence "${doc_dir}/LICENSE" "${doc_dir}/copyright")
    if(NOT licence)
        message(FATAL_ERROR "no LICENSE or copyright in ${doc_dir}")
    endif()
    file(READ "${licence}" licence_text)
    if(NOT licence_text MATCHES "Permission is hereby granted, free of charge")
        message(FATAL_ERROR "${licence} does not hold the MIT licence")
    endif()

    set(page "${prefix}/share/man/man1/abelian-sets.1")
    if(EXISTS "${page}.gz")
        find_program(GZIP gzip REQUIRED)
        execute_process(COMMAND "${GZIP}" -d -c "${page}.gz" OUTPUT_VARIABLE page_text RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${page}.gz is not a gzip file")
        endif()
    elseif(EXISTS "${page}")
        file(READ "${page}" page_text)
    else()
        message(FATAL_ERROR "no manual page ${page}(.gz)")
    endif()
    string(REGEX MATCH "^[^\n]*" header "${page_text}")
    if(NOT header MATCHES "^\\.TH ABELIAN-SETS 1 \"[^\"]*\" \"abelian-sets ${version}\"")
        message(FATAL_ERROR "the manual page's header does not name the version ${version}: ${header}")
    endif()
    message(STATUS "ok: the licence and the manual page of version ${version}")
endfunction()

if(NOT CXX_COMPILER)
    set(CXX_COMPILER c++)
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
if(BUILD_DIR)
    set(prefix "${WORK_DIR}/prefix")
    run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
else()
    set(prefix "${PREFIX}")
endif()

if(VERSION)
    check_documents("${prefix}" "${VERSION}")
endif()

# find_package
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/cmake-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run(${EMULATOR} "${WORK_DIR}/cmake-build/consumer")

# pkg-config
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
installed_pc_file("${prefix}" "${INSTALL_PREFIX}" pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND "${PKG_CONFIG}" "--define-variable=prefix=${prefix}" --cflags --libs abelian
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know abelian")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
run("${CXX_COMPILER}" ${extra} -std=c++20 "${SOURCE_DIR}/tests/consumer/main.cpp" ${flags}
    -o "${WORK_DIR}/pc-consumer")
run(${EMULATOR} "${WORK_DIR}/pc-consumer")
newer_standard_flag("${CXX_COMPILER}" newer)
run("${CXX_COMPILER}" ${extra} ${newer} "${SOURCE_DIR}/tests/consumer/newer_standard.cpp" ${flags}
    -o "${WORK_DIR}/pc-newer-standard")
run(${EMULATOR} "${WORK_DIR}/pc-newer-standard")
