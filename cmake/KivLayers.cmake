# The layered libraries of our code. kiv_add_layer() adds one static library
# on top of the layers added before it; it links the layer below it and no
# other, so a library can use what lies below it and nothing above. The
# framework's modules are compiled once, into the plug-in target KivSampler
# (which the top layer adds to): the bottom layer links it for the
# framework's symbols, a cycle among static libraries that the linker's
# repeated passes resolve.
#
# Includes are written from the repository root, so the compiler alone
# can't keep a layer from including a higher one's header: check_layers.py
# does, as a build step every library waits for. A folder holds the files
# of one library (a lower library's files go into a subfolder, as
# engine/dsp/ for kiv_dsp), so every file, a header too, belongs to the
# library of its folder: the check reads it from the path, and fails on a
# folder whose listed files are of two libraries.

find_package(Python3 COMPONENTS Interpreter REQUIRED)

set(KIV_LAYER_FOLDERS core engine samples state ui resources platform)
set_property(GLOBAL PROPERTY KIV_LAYERS "")
set_property(GLOBAL PROPERTY KIV_LAYER_SPEC "")

function(_kiv_record_layer name)
    get_property(layers GLOBAL PROPERTY KIV_LAYERS)
    list(APPEND layers ${name})
    set_property(GLOBAL PROPERTY KIV_LAYERS "${layers}")
    foreach(file IN LISTS ARGN)
        set_property(GLOBAL APPEND PROPERTY KIV_LAYER_SPEC "file ${file} ${name}")
    endforeach()
endfunction()

# kiv_add_layer(<name> <files relative to the repository root>...)
function(kiv_add_layer name)
    get_property(layers GLOBAL PROPERTY KIV_LAYERS)
    list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
    add_library(${name} STATIC ${sources})
    _kiv_record_layer(${name} ${ARGN})

    # The framework's include paths and definitions, as the plug-in target
    # compiles with them; our own warnings on our own sources.
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:KivSampler,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:KivSampler,COMPILE_DEFINITIONS>)
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)

    if(layers)
        list(GET layers -1 below)
        target_link_libraries(${name} PUBLIC ${below})
    else()
        target_link_libraries(${name} PRIVATE KivSampler)
        set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
    endif()
    add_dependencies(${name} kiv_layer_check)
endfunction()

# kiv_add_top_layer(<existing target> <its files>...): the target that wires
# every layer together.
function(kiv_add_top_layer target)
    get_property(layers GLOBAL PROPERTY KIV_LAYERS)
    list(GET layers -1 below)
    target_link_libraries(${target} PUBLIC ${below})
    set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
    _kiv_record_layer(${target} ${ARGN})
    add_dependencies(${target} kiv_layer_check)
endfunction()

# Checks that every .cpp of our folders is in a library, and adds the
# include check.
function(kiv_finish_layers)
    get_property(layers GLOBAL PROPERTY KIV_LAYERS)
    get_property(spec GLOBAL PROPERTY KIV_LAYER_SPEC)

    set(listed)
    foreach(line IN LISTS spec)
        string(REPLACE " " ";" parts "${line}")
        list(GET parts 1 file)
        list(GET parts 2 layer)
        list(APPEND listed ${file})
        get_filename_component(folder ${file} DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT DEFINED layer_of_${key})
            set(layer_of_${key} ${layer})
        endif()
    endforeach()

    set(patterns)
    foreach(folder IN LISTS KIV_LAYER_FOLDERS)
        list(APPEND patterns ${folder}/*.cpp)
    endforeach()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${patterns})
    set(unlisted)
    foreach(file IN LISTS sources)
        if(NOT file IN_LIST listed)
            get_filename_component(folder ${file} DIRECTORY)
            string(MAKE_C_IDENTIFIER "${folder}" key)
            if(DEFINED layer_of_${key})
                set(hint "the list of kiv_add_layer(${layer_of_${key}}), which holds other files of ${folder}/,")
            else()
                set(hint "the kiv_add_layer() list of the layer it belongs to")
            endif()
            list(APPEND unlisted "  ${file}: add it to ${hint} in CMakeLists.txt")
        endif()
    endforeach()
    if(unlisted)
        list(JOIN unlisted "\n" text)
        message(FATAL_ERROR "Source files that are in no library:\n${text}")
    endif()

    set(spec_text)
    foreach(layer IN LISTS layers)
        string(APPEND spec_text "layer ${layer}\n")
    endforeach()
    foreach(line IN LISTS spec)
        string(APPEND spec_text "${line}\n")
    endforeach()
    set(spec_file ${PROJECT_BINARY_DIR}/kiv_layers.txt)
    file(WRITE ${spec_file}.new "${spec_text}")
    file(COPY_FILE ${spec_file}.new ${spec_file} ONLY_IF_DIFFERENT)

    set(patterns)
    foreach(folder IN LISTS KIV_LAYER_FOLDERS)
        list(APPEND patterns ${folder}/*.cpp ${folder}/*.h ${folder}/*.inc)
    endforeach()
    file(GLOB_RECURSE checked CONFIGURE_DEPENDS ${patterns})
    set(stamp ${PROJECT_BINARY_DIR}/kiv_layers.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py ${spec_file} ${PROJECT_SOURCE_DIR}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_layers.py ${spec_file} ${checked}
        COMMENT "Checking that no layer includes a higher one"
        VERBATIM)
    add_custom_target(kiv_layer_check DEPENDS ${stamp})
endfunction()
