# The crash reporter's dialogs, headless.
rozpakuj_add_test(tst_crashdialogs
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_crashdialogs.cpp
    LIBS rozpakuj_crashreporter_ui
    LABELS errorreport ui)
