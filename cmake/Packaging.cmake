# The Debian package: `cpack -G DEB` in a build tree (or with --config
# <build>/CPackConfig.cmake) makes tollivane_<version>_<arch>.deb holding
# the program's own install rules (cmake/install, the Program component)
# under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tollivane)
set(CPACK_PACKAGE_CONTACT "${TOLLIVANE_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLLIVANE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL 3.3 window with a cursor and keyboard text-entry test")
set(CPACK_PACKAGE_DESCRIPTION
    "Tollivane opens one 980x540 window with an OpenGL 3.3 core context,\n"
    "compiles two GLSL shaders read from ./shaders, shows black frames and\n"
    "prints every cursor movement and each line typed on the keyboard.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Depends is worked out from the binary by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR into the staging folder, so that the install rules
# see the real prefix, /usr, which the menu entry names.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
# The folders CPack makes itself in the staging tree (/usr), as the install
# rules make theirs: 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only the install rules of cmake/install, whose script writes no install
# manifest into the build tree (the top-level one would).
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR}/cmake/install;${PROJECT_NAME};Program;/")

# Time stamps from the last commit (cmake/PackageTime.cmake), or from the
# release day where there is no git history.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                        date -d "${TOLLIVANE_RELEASE_DATE} 12:00" +%s
    OUTPUT_VARIABLE CPACK_TOLLIVANE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_TOLLIVANE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake")
# The ar archive's own member modes, which CPack takes from the umask.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageArModes.cmake")

include(CPack)
