# Makes the Debian package of the build tree BUILD_DIR into OUT, afresh, for
# the package tests, under the umask of a Debian login (0002), so that the
# modes the tests see are the ones the install rules set; fails if making it
# changed anything in the build tree
# outside OUT and ctest's Testing folder (an install manifest, a staging
# folder, a package left beside the build).
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<build> -DOUT=<folder> -P make_package.cmake

function(build_tree_entries out)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${BUILD_DIR}" "${BUILD_DIR}/*")
    file(RELATIVE_PATH out_relative "${BUILD_DIR}" "${OUT}")
    # (and the folders where the consumer and reproducibility tests build)
    list(FILTER entries EXCLUDE REGEX "^(Testing|tests/consumer|tests/reproducible|${out_relative})(/|$)")
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
build_tree_entries(before)
# sh sets the umask and then runs cpack as it is given.
execute_process(COMMAND sh -c "umask 0002 && exec \"$@\"" sh
                        "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUT}"
                WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${status}")
endif()
build_tree_entries(after)
if(NOT before STREQUAL after)
    set(added ${after})
    list(REMOVE_ITEM added ${before})
    set(removed ${before})
    list(REMOVE_ITEM removed ${after})
    message(FATAL_ERROR "Packaging changed the build tree: added ${added}; removed ${removed}")
endif()
file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "Expected one package in ${OUT}, found: ${debs}")
endif()
