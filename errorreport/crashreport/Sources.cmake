# The crash reporter's logic (no widgets): installation, checksum self-test,
# handling of one exception, the dialog record. Temporary list beside the flat
# library until the folder gets its own.
add_library(rozpakuj_crashreporter STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CompletionWorker.cpp ${CMAKE_CURRENT_LIST_DIR}/CompletionWorker.h
    ${CMAKE_CURRENT_LIST_DIR}/ContactMemory.cpp ${CMAKE_CURRENT_LIST_DIR}/ContactMemory.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashDialogRecord.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashDialogRecord.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashReporter.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashSession.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashSession.h
    ${CMAKE_CURRENT_LIST_DIR}/ExecutableSelfTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ExecutableSelfTest.h
    ${CMAKE_CURRENT_LIST_DIR}/FileChecksum.cpp ${CMAKE_CURRENT_LIST_DIR}/FileChecksum.h
    ${CMAKE_CURRENT_LIST_DIR}/MessageLineBreaks.cpp ${CMAKE_CURRENT_LIST_DIR}/MessageLineBreaks.h
)
target_include_directories(rozpakuj_crashreporter PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(rozpakuj_crashreporter PUBLIC rozpakuj_errorreport Rozpakuj::Core Qt6::Core)

# Build step: stamps an executable's checksum field after linking.
add_executable(rozpakuj_stamp_checksum ${CMAKE_CURRENT_LIST_DIR}/StampChecksum.cpp)
target_link_libraries(rozpakuj_stamp_checksum PRIVATE rozpakuj_crashreporter)

# rozpakuj_stamp_checksum_after_link(<target>): the target's file carries its checksum.
function(rozpakuj_stamp_checksum_after_link target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND rozpakuj_stamp_checksum $<TARGET_FILE:${target}>
        COMMENT "Stamping the checksum of ${target}")
    add_dependencies(${target} rozpakuj_stamp_checksum)
endfunction()
