# Whether the Python module can be built: pybind11, and a Python 3
# interpreter with its headers and NumPy. Sets the option
# ABELIAN_BUILD_PYTHON, ON by default when this is the top-level project and
# all of them are found, and says in one line what is missing otherwise.
#
# The module is built for the system's interpreter, /usr/bin/python3, when
# there is one: that is the interpreter that Debian's python3-numpy serves
# and whose dist-packages the install rules fill, while the first python3 on
# PATH may be another one (pyenv, a virtual environment) without NumPy.
# -DPython3_EXECUTABLE=<interpreter> chooses another.

set(ABELIAN_PYTHON_MISSING "")
if(CMAKE_CROSSCOMPILING AND NOT ABELIAN_BUILD_PYTHON)
    # The interpreter and NumPy found would be the build machine's.
    set(ABELIAN_PYTHON_MISSING "an interpreter of the target")
elseif(PROJECT_IS_TOP_LEVEL OR ABELIAN_BUILD_PYTHON)
    if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python3_EXECUTABLE /usr/bin/python3)
    endif()
    find_package(Python3 3.8 QUIET COMPONENTS Interpreter Development.Module NumPy)
    foreach(component Interpreter Development.Module NumPy)
        if(NOT Python3_${component}_FOUND)
            list(APPEND ABELIAN_PYTHON_MISSING "Python 3 ${component}")
        endif()
    endforeach()
    # pybind11 uses the interpreter found above.
    find_package(pybind11 2.6 CONFIG QUIET)
    if(NOT pybind11_FOUND)
        list(APPEND ABELIAN_PYTHON_MISSING "pybind11")
    endif()
else()
    set(ABELIAN_PYTHON_MISSING "not the top-level project")
endif()

if(ABELIAN_PYTHON_MISSING STREQUAL "")
    set(abelian_python_default ON)
else()
    set(abelian_python_default OFF)
endif()
option(ABELIAN_BUILD_PYTHON "Build the Python module abelian (needs pybind11, Python 3 with its headers, NumPy)"
    ${abelian_python_default})

if(ABELIAN_BUILD_PYTHON AND NOT ABELIAN_PYTHON_MISSING STREQUAL "")
    list(JOIN ABELIAN_PYTHON_MISSING ", " missing)
    message(FATAL_ERROR "ABELIAN_BUILD_PYTHON is ON but the Python module cannot be built: missing ${missing}. "
        "On Debian: apt-get install pybind11-dev python3-dev python3-numpy")
elseif(NOT ABELIAN_BUILD_PYTHON AND PROJECT_IS_TOP_LEVEL)
    if(ABELIAN_PYTHON_MISSING STREQUAL "")
        message(STATUS "Python module: off (ABELIAN_BUILD_PYTHON=OFF)")
    elseif(CMAKE_CROSSCOMPILING)
        message(STATUS "Python module: off in a cross build, whose interpreter would be the build machine's")
    else()
        list(JOIN ABELIAN_PYTHON_MISSING ", " missing)
        message(STATUS "Python module: off, missing ${missing} (Debian: pybind11-dev python3-dev python3-numpy)")
    endif()
endif()
