# The crash reporter in a real run of the program (anything that ends the
# process runs out of process).
rozpakuj_add_test(tst_crashreporter_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crashreporter_process.cpp LIBS Qt6::Core
    LABELS app crashreport)
target_compile_definitions(tst_crashreporter_process PRIVATE
    PROGRAM_PROBE="$<TARGET_FILE:program_probe>"
    STAMP_TOOL="$<TARGET_FILE:rozpakuj_stamp_checksum>")
add_dependencies(tst_crashreporter_process program_probe rozpakuj_stamp_checksum)
