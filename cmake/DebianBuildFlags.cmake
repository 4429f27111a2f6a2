# The compiler and linker flags Debian builds its packages with, taken from
# dpkg-buildflags (package dpkg-dev) with every hardening feature on:
# _FORTIFY_SOURCE, the strong stack protector, format checks, relro and
# immediate binding. The build type keeps its own -O and -g. Where the
# release's dpkg-buildflags does not add them yet (Debian 12; 13 does),
# stack clash protection and control-flow protection are added too, if the
# compiler has them, so that one binary is hardened alike on each release.
#
# Applied to everything defined after this file is included. Without
# dpkg-buildflags, a build that requires the flags (hardening_required)
# stops; any other says so in one line and goes on without them.

# Looked up on PATH alone, as the shell would find it.
find_program(TOLLIVANE_DPKG_BUILDFLAGS dpkg-buildflags NO_CMAKE_SYSTEM_PATH)
if(NOT TOLLIVANE_DPKG_BUILDFLAGS)
    if(hardening_required)
        message(FATAL_ERROR "dpkg-buildflags not found, and this build takes Debian's "
                            "hardening flags from it: install the dpkg-dev package, or "
                            "configure with -DTOLLIVANE_HARDENING=OFF")
    endif()
    message(STATUS "Debian build flags: none, dpkg-buildflags not found "
                   "(package dpkg-dev); this build is not hardened")
    return()
endif()

function(tollivane_dpkg_buildflags name out)
    # Run from the source folder: its -ffile-prefix-map then maps this tree
    # to ".", so no absolute build path ends up in the binary.
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TOLLIVANE_DPKG_BUILDFLAGS} --get ${name}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

tollivane_dpkg_buildflags(CPPFLAGS tollivane_cppflags)
tollivane_dpkg_buildflags(CXXFLAGS tollivane_cxxflags)
tollivane_dpkg_buildflags(LDFLAGS tollivane_ldflags)

include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
    if(NOT flag IN_LIST tollivane_cxxflags)
        string(MAKE_C_IDENTIFIER "TOLLIVANE_HAS${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            list(APPEND tollivane_cxxflags ${flag})
        endif()
    endif()
endforeach()

# The build tree maps to "." as well (given last, so that it wins inside a
# source tree): the debug information, and so the build ID a stripped binary
# keeps, then do not depend on which folder the build ran in.
list(APPEND tollivane_cxxflags "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")

message(STATUS "Debian build flags: ${tollivane_cppflags} ${tollivane_cxxflags} ${tollivane_ldflags}")
add_compile_options(${tollivane_cppflags} ${tollivane_cxxflags})
add_link_options(${tollivane_ldflags})
