# Builds the program twice from SOURCE_DIR, in two new build trees below
# WORK, one after the other and the second under the umask of a Debian login
# (0002), makes the Debian package in each with no SOURCE_DATE_EPOCH given,
# and fails unless the two packages are the same bytes.
#   cmake -DSOURCE_DIR=<tollivane> -DWORK=<scratch folder> -DCXX=<compiler>
#         -DBUILD_TYPE=<type> -DCPACK=<cpack> -P reproducible_package.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nfailed (${status}):\n${out}")
    endif()
endfunction()

cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
file(REMOVE_RECURSE "${WORK}")
set(debs)
foreach(tree first second)
    if(tree STREQUAL "first")
        set(umask 0022)
    else()
        set(umask 0002)
    endif()
    set(build "${WORK}/${tree}")
    # sh sets the umask and then runs the command it is given as is.
    set(as_builder sh -c "umask ${umask} && exec \"$@\"" sh
        ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH)
    run(${as_builder} ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}"
        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX}
        -DTOLLIVANE_BUILD_TESTS=OFF -DTOLLIVANE_BUILD_BENCHMARKS=OFF)
    run(${as_builder} ${CMAKE_COMMAND} --build "${build}" --parallel ${jobs})
    run(${as_builder} ${CPACK} -G DEB --config "${build}/CPackConfig.cmake" -B "${build}/package")
    file(GLOB deb "${build}/package/*.deb")
    list(LENGTH deb count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "Expected one package in ${build}/package, found: ${deb}")
    endif()
    list(APPEND debs "${deb}")
endforeach()

list(GET debs 0 first)
list(GET debs 1 second)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "The two packages differ:\n  ${first}\n  ${second}\n"
        "(diffoscope shows where; dpkg-deb -c lists the time stamps and modes)")
endif()
file(REMOVE_RECURSE "${WORK}")
