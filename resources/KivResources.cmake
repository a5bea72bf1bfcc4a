# The editor's compiled-in resources: its icons (SVG files beside this one)
# and the three fonts the look and feel draws with. The fonts come from the
# system's font packages at configure time (fonts-roboto-unhinted on Debian)
# and are compiled in under the resource names the code asks for; a font
# that is not installed is left out and the look and feel falls back to the
# system's sans-serif face.

set(KIV_FONT_DIRS
    /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
    /usr/share/fonts/truetype/roboto/unhinted
    /usr/share/fonts/truetype/roboto/hinted
    /usr/share/fonts/truetype/roboto)

# Resource file name | font file: the LCD read-outs take a narrow face, the
# product title a black one, everything else Roboto Medium.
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
    unset(KIV_FONT_PATH CACHE)
    find_file(KIV_FONT_PATH ${fontFile} PATHS ${KIV_FONT_DIRS} NO_DEFAULT_PATH)
    if(KIV_FONT_PATH)
        configure_file(${KIV_FONT_PATH} ${CMAKE_BINARY_DIR}/kiv_fonts/${resourceName} COPYONLY)
        list(APPEND KIV_RESOURCE_FILES ${CMAKE_BINARY_DIR}/kiv_fonts/${resourceName})
    else()
        message(WARNING "Font ${fontFile} not found (install fonts-roboto-unhinted); the editor draws with the system's sans-serif face instead")
    endif()
    unset(KIV_FONT_PATH CACHE)
endforeach()

juce_add_binary_data(KivUiData
    HEADER_NAME KivBinaryData.h
    NAMESPACE KivBinaryData
    SOURCES ${KIV_RESOURCE_FILES})
set_target_properties(KivUiData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kiv_ui_controls PUBLIC KivUiData)
