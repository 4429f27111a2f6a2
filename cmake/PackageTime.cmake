# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE):
# every time stamp in the package is the last commit's time, so that one
# commit built anywhere, at any time, gives the same bytes. A time given in
# SOURCE_DATE_EPOCH, as Debian's own builds give it, is left as it is; a
# copy of the sources without git history takes the release day.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    execute_process(COMMAND git -C "${CPACK_TOLLIVANE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch "${CPACK_TOLLIVANE_RELEASE_EPOCH}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
