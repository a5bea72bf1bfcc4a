# The editor's compiled-in resources: its icons and the three fonts the look
# and feel draws with (icons/ and fonts/ beside this file). Each font is
# compiled in under the resource name the code asks for.

# Resource file name | font file in fonts/: the LCD read-outs take a narrow
# face, the product title a black one, everything else Roboto Medium.
set(KIV_FONT_ROLES
    "EHSMB.TTF|RobotoCondensed-Regular.ttf"
    "ariblk.ttf|Roboto-Black.ttf"
    "Roboto-Medium.ttf|Roboto-Medium.ttf")

set(KIV_RESOURCE_FILES
    ${CMAKE_CURRENT_LIST_DIR}/icons/settings_black_24dp.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/save-24px.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/lock_black_24dp.svg)

foreach(role IN LISTS KIV_FONT_ROLES)
    string(REPLACE "|" ";" parts "${role}")
    list(GET parts 0 resourceName)
    list(GET parts 1 fontFile)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/fonts/${fontFile} ${CMAKE_BINARY_DIR}/kiv_fonts/${resourceName} COPYONLY)
    list(APPEND KIV_RESOURCE_FILES ${CMAKE_BINARY_DIR}/kiv_fonts/${resourceName})
endforeach()

juce_add_binary_data(KivUiData
    HEADER_NAME KivBinaryData.h
    NAMESPACE KivBinaryData
    SOURCES ${KIV_RESOURCE_FILES})
set_target_properties(KivUiData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kiv_ui_controls PUBLIC KivUiData)
