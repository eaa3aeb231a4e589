# The code's layers, one static library per folder of src/, lowest first. A library compiles
# with its own folder and the folders of the libraries it USES, and no other: each compiles
# from a tree of links in the build folder that holds its folder alone, and a used library
# hands its users its own tree plus those of the uses it EXPORTS, the ones its own headers
# include. So an include of an undeclared layer, written plainly or as "../", finds no file.
# scripts/check_layers.py reads the aiq_layer lines below as its table of what may include
# what, and with --build checks the include folders each compile was given.
set(aiq_layers_root ${CMAKE_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${aiq_layers_root})  # no link outlives its file
set(AIQ_LAYER_LIBRARIES "")

# The generated headers (product.h and the payload's table) belong to no layer; the headers
# of several layers include product.h.
add_library(aiq_generated INTERFACE)
target_include_directories(aiq_generated INTERFACE ${CMAKE_BINARY_DIR}/generated)

function(aiq_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;EXPORTS")
    get_filename_component(key ${folder} NAME)
    set(arg_TARGET aiq_${key})
    set(tree ${aiq_layers_root}/${key})
    file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/src/${folder}/*.h ${CMAKE_SOURCE_DIR}/src/${folder}/*.inc
        ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.c)
    set(sources "")
    foreach(file IN LISTS files)
        get_filename_component(name ${file} NAME)
        file(MAKE_DIRECTORY ${tree}/${folder})
        file(CREATE_LINK ${file} ${tree}/${folder}/${name} SYMBOLIC)
        if(name MATCHES "\\.cpp$")
            list(APPEND sources ${tree}/${folder}/${name})
        endif()
    endforeach()
    add_library(${arg_TARGET} STATIC ${sources})
    target_include_directories(${arg_TARGET} PUBLIC ${tree})
    target_link_libraries(${arg_TARGET} PUBLIC aiq_generated)
    foreach(exported IN LISTS arg_EXPORTS)
        if(NOT exported IN_LIST arg_USES)
            message(FATAL_ERROR "aiq_layer(${folder}): exports ${exported}, which it does not use")
        endif()
    endforeach()
    foreach(used IN LISTS arg_USES)
        get_filename_component(used_key ${used} NAME)
        if(used IN_LIST arg_EXPORTS)
            target_link_libraries(${arg_TARGET} PUBLIC aiq_${used_key})
        else()
            target_link_libraries(${arg_TARGET} PRIVATE aiq_${used_key})
        endif()
    endforeach()
    set(AIQ_LAYER_LIBRARIES ${AIQ_LAYER_LIBRARIES} ${arg_TARGET} PARENT_SCOPE)
endfunction()

aiq_layer(text)
aiq_layer(platform USES text)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    aiq_layer(win32 USES platform text EXPORTS platform)
endif()
aiq_layer(ui USES platform EXPORTS platform)
aiq_layer(shell USES platform text EXPORTS platform)
aiq_layer(packaging USES platform text EXPORTS platform)
aiq_layer(probe USES shell platform text EXPORTS platform)
aiq_layer(flows USES shell packaging probe ui platform text EXPORTS packaging platform)
aiq_layer(entry USES flows platform text EXPORTS platform)

# All of the logic, for the tests and tools that exercise it: every layer's tree.
add_library(aiq_logic INTERFACE)
foreach(layer IN LISTS AIQ_LAYER_LIBRARIES)
    if(NOT layer STREQUAL "aiq_win32")
        target_link_libraries(aiq_logic INTERFACE ${layer})
    endif()
endforeach()
