# Tests of the crash reporter's own logic: checksum self-test, dialog record,
# handling of exceptions with stand-in effects.
rozpakuj_add_test(tst_filechecksum
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filechecksum.cpp
    LIBS rozpakuj_crashreporter
    LABELS errorreport crashreport)
rozpakuj_add_test(tst_crashdialogrecord
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crashdialogrecord.cpp
    LIBS rozpakuj_crashreporter
    LABELS errorreport crashreport)
rozpakuj_add_test(tst_crashreporter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crashreporter.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ThrowingCode.h ${CMAKE_CURRENT_LIST_DIR}/ThrowingCode.cpp
    LIBS rozpakuj_crashreporter
    LABELS errorreport crashreport)
