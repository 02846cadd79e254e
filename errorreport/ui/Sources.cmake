# The crash reporter's dialogs and boxes. Temporary list beside the flat
# library until the folder gets its own.
add_library(rozpakuj_crashreporter_ui STATIC
    ${CMAKE_CURRENT_LIST_DIR}/AssistantPage.h
    ${CMAKE_CURRENT_LIST_DIR}/ContactForm.cpp ${CMAKE_CURRENT_LIST_DIR}/ContactForm.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashBoxes.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashBoxes.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashDialog.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/CrashReporterWidgets.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashReporterWidgets.h
    ${CMAKE_CURRENT_LIST_DIR}/DetailsForm.cpp ${CMAKE_CURRENT_LIST_DIR}/DetailsForm.h
    ${CMAKE_CURRENT_LIST_DIR}/ScrShotForm.cpp ${CMAKE_CURRENT_LIST_DIR}/ScrShotForm.h
    ${CMAKE_CURRENT_LIST_DIR}/SendAssistant.cpp ${CMAKE_CURRENT_LIST_DIR}/SendAssistant.h
)
target_link_libraries(rozpakuj_crashreporter_ui PUBLIC rozpakuj_crashreporter Qt6::Gui Qt6::Widgets)
