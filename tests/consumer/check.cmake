# Builds tests/consumer, which takes Tollivane in with add_subdirectory for
# its colour library, with GLFW, GLEW and OpenGL made impossible to find;
# then checks that the library works, that no Tollivane program was built,
# and that the consumer's install holds the consumer's file alone.
#   cmake -DSOURCE_DIR=<tollivane> -DWORK=<scratch folder> -P check.cmake

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nfailed (${status}):\n${out}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK}/build"
    -DTOLLIVANE_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_DISABLE_FIND_PACKAGE_glfw3=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLEW=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
run(${CMAKE_COMMAND} --build "${WORK}/build")
run("${WORK}/build/colour_tool" "#FF 00AA")
if(NOT out STREQUAL "ff00aa\n")
    message(FATAL_ERROR "colour_tool printed: ${out}")
endif()

file(GLOB_RECURSE built RELATIVE "${WORK}/build" "${WORK}/build/*")
list(FILTER built INCLUDE REGEX "(^|/)(tollivane|libtollivane_.*\\.a|.*\\.1\\.gz|.*\\.deb)$")
list(FILTER built EXCLUDE REGEX "(^|/)libtollivane_colors\\.a$")
if(built)
    message(FATAL_ERROR "The consumer's build made Tollivane's own files: ${built}")
endif()

run(${CMAKE_COMMAND} --install "${WORK}/build" --prefix "${WORK}/prefix")
file(GLOB_RECURSE installed RELATIVE "${WORK}/prefix" "${WORK}/prefix/*")
if(NOT installed STREQUAL "bin/colour_tool")
    message(FATAL_ERROR "The consumer's install put in place: ${installed}")
endif()
file(REMOVE_RECURSE "${WORK}")
