# Builds the Debian packages of the source tree SOURCE_DIR into OUT, afresh,
# for the package tests: a copy of the sources (less the build tree, BUILD_DIR,
# and any git metadata) built by dpkg-buildpackage, as an ordinary user
# would, under the umask of a Debian login (0002), into the binary packages
# and the source package, which lintian checks too. dpkg-buildpackage writes
# the packages beside the tree it builds, so OUT holds the copy and them.
#   cmake -DSOURCE_DIR=<sources> -DBUILD_DIR=<build> -DOUT=<folder> -P build_package.cmake

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/src")
file(RELATIVE_PATH build_relative "${SOURCE_DIR}" "${BUILD_DIR}")
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*"
     "${SOURCE_DIR}/.[!.]*")
foreach(entry IN LISTS entries)
    # (a build tree inside the sources, this one or another preset's)
    if(entry STREQUAL ".git" OR entry STREQUAL "build" OR
       build_relative MATCHES "^${entry}(/|$)")
        continue()
    endif()
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${OUT}/src")
endforeach()

execute_process(COMMAND sh -c "umask 0002 && exec dpkg-buildpackage -us -uc"
                WORKING_DIRECTORY "${OUT}/src" RESULT_VARIABLE status
                OUTPUT_FILE "${OUT}/build.log" ERROR_FILE "${OUT}/build.log")
if(NOT status EQUAL 0)
    file(READ "${OUT}/build.log" log)
    message(FATAL_ERROR "dpkg-buildpackage failed (${status}):\n${log}")
endif()
foreach(pattern "tollivane_*.deb" "tollivane-dbgsym_*.*deb" "tollivane_*.changes" "tollivane_*.dsc")
    file(GLOB found "${OUT}/${pattern}")
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "Expected one ${pattern} in ${OUT}, found: ${found}")
    endif()
endforeach()
