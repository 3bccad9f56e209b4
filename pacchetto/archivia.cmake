# Run by CPack on each package it has made: CPack gives the archive's members
# the modes of files made under the caller's umask, so the archive is made
# again in ar's deterministic mode (owner 0, mode 0644, no time stamp), in
# the same order, and its bytes no longer depend on who built it.
foreach(pacchetto IN LISTS CPACK_PACKAGE_FILES)
    set(membri_dir "${pacchetto}.membri")
    file(REMOVE_RECURSE "${membri_dir}")
    file(MAKE_DIRECTORY "${membri_dir}")
    execute_process(COMMAND "${CPACK_AR}" t "${pacchetto}"
        OUTPUT_VARIABLE membri OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" membri "${membri}")
    execute_process(COMMAND "${CPACK_AR}" x "${pacchetto}"
        WORKING_DIRECTORY "${membri_dir}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${pacchetto}")
    execute_process(COMMAND "${CPACK_AR}" rcD "${pacchetto}" ${membri}
        WORKING_DIRECTORY "${membri_dir}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${membri_dir}")
endforeach()
