# Where the program's executables are installed, and how: the one place that
# knows. Every executable goes through packaging/split-strip-stamp.sh right
# after linking: its debug information is split off, it is stripped, and its
# checksum stamped last. The build tree then runs exactly what is shipped
# (its debug information linked into .debug/ beside it); the shipped forms
# wait in ${CMAKE_BINARY_DIR}/shipped/<target>/: the stripped file, and its
# debug information under debug/.build-id/ for the package rozpakuj-dbgsym
# (install component "dbgsym").

# Helper executables the program starts itself: not commands, so not in bin.
set(ROZPAKUJ_INSTALL_HELPERDIR ${CMAKE_INSTALL_LIBEXECDIR}/rozpakuj)

# rozpakuj_install_program(<target> DESTINATION <folder> [STAMP])
# STAMP: the file gets its checksum stamped after stripping (the target runs
# the start-up self-test).
function(rozpakuj_install_program target)
    cmake_parse_arguments(ARG "STAMP" "DESTINATION" "" ${ARGN})
    set(out ${CMAKE_BINARY_DIR}/shipped/${target})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(command ${PROJECT_SOURCE_DIR}/packaging/split-strip-stamp.sh --in-place
        $<TARGET_FILE:${target}> ${out})
    if(ARG_STAMP)
        list(APPEND command $<TARGET_FILE:rozpakuj_stamp_checksum>)
        add_dependencies(${target} rozpakuj_stamp_checksum)
    endif()
    # A changed step links again, so that it runs again.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
        ${PROJECT_SOURCE_DIR}/packaging/split-strip-stamp.sh)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${command}
        COMMENT "Splitting, stripping and stamping ${target}"
        VERBATIM)
    install(PROGRAMS ${out}/${name} DESTINATION ${ARG_DESTINATION})
    install(DIRECTORY ${out}/debug/ DESTINATION lib/debug COMPONENT dbgsym
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# rozpakuj_install_helper(<target>): a helper executable the program starts,
# found there by ProgramIdentity::helperExecutable (beside the program in the
# build tree).
function(rozpakuj_install_helper target)
    rozpakuj_install_program(${target} DESTINATION ${ROZPAKUJ_INSTALL_HELPERDIR})
endfunction()
