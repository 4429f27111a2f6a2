# Run by cpack on the finished package (CPACK_POST_BUILD_SCRIPTS). CPack
# gives each member of the .deb's ar archive the mode its temporary file
# had, which follows the builder's umask (0664 under Debian's login umask
# 0002); dpkg-deb writes 0644. Each member's mode field is set to 100644
# here, so that the package's bytes do not depend on the umask either.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${deb}" size)
    set(offset 8) # after "!<arch>\n"
    while(offset LESS size)
        # A member header is 60 bytes of text: name 16, date 12, uid 6,
        # gid 6, mode 8, size 10, then "`\n"; the member follows, padded
        # to an even length.
        file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
        if(NOT header MATCHES "`\n$")
            message(FATAL_ERROR "${deb}: no ar member header at byte ${offset}")
        endif()
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        math(EXPR mode_at "${offset} + 40")
        execute_process(COMMAND sh -c "printf '100644  ' |
                                      dd of=\"$0\" bs=1 seek=$1 conv=notrunc status=none"
                                "${deb}" ${mode_at}
                        COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
