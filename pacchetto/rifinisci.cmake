# Run by CPack on the staged tree before it is packed: Debian wants manual
# pages and the changelog compressed with gzip -9n, binaries without the
# compilers' .comment section, and folders of mode 0755, which CPack makes
# under the caller's umask.
file(GLOB_RECURSE da_comprimere
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
file(GLOB programmi "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
if(NOT da_comprimere OR NOT programmi)
    message(FATAL_ERROR "no manual page, changelog or program under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(f IN LISTS da_comprimere)
    execute_process(COMMAND gzip -9nf "${f}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(f IN LISTS programmi)
    execute_process(COMMAND "${CPACK_OBJCOPY}" --remove-section=.comment "${f}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE cartelle LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(d IN LISTS cartelle ITEMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
    if(IS_DIRECTORY "${d}")
        file(CHMOD "${d}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
            WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
