# The release preset, the build that is installed and packaged, refuses to
# go on unhardened: configured where dpkg-buildflags is not on PATH (every
# other program still is), it stops, saying why.
#   cmake -DSOURCE_DIR=... -DWORK=... -P release_needs_hardening.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/bin")

# PATH as it is, less dpkg-buildflags: one folder of links to the rest, the
# first of a name winning as for the shell (ln leaves a taken name alone).
# By the shell: CMake's lists cannot hold a name such as "[".
execute_process(
    COMMAND sh -c [[IFS=:; for d in $PATH; do ln -s "$d"/* "$1" 2>/dev/null; done
                    rm -f "$1/dpkg-buildflags"]] sh "${WORK}/bin")
if(EXISTS "${WORK}/bin/dpkg-buildflags" OR NOT EXISTS "${WORK}/bin/make")
    message(FATAL_ERROR "No PATH folder without dpkg-buildflags could be made")
endif()

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "PATH=${WORK}/bin"
            ${CMAKE_COMMAND} --preset release -B "${WORK}/build"
    WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK}")

if(result EQUAL 0)
    message(FATAL_ERROR "The release preset configured without dpkg-buildflags, unhardened:\n${out}${err}")
endif()
if(NOT err MATCHES "dpkg-buildflags not found")
    message(FATAL_ERROR "The release preset failed, but not for the missing dpkg-buildflags:\n${out}${err}")
endif()
message(STATUS "Without dpkg-buildflags the release preset stops, as it must")
