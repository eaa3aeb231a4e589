# The code's layers, one static library per folder of src/, lowest first. A library sees
# only its own folder and the libraries it USES (and theirs); it names every one whose
# headers it includes, and no other: each compiles from a tree of
# links in the build folder that holds its folder alone, so an include that points up the
# layers, written plainly or as "../", finds no file. scripts/check_layers.py reads the
# aiq_layer lines below as its table of what may include what.
set(aiq_layers_root ${CMAKE_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${aiq_layers_root})  # no link outlives its file
set(AIQ_LAYER_LIBRARIES "")

function(aiq_layer folder)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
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
    foreach(used IN LISTS arg_USES)
        get_filename_component(used_key ${used} NAME)
        target_link_libraries(${arg_TARGET} PUBLIC aiq_${used_key})
    endforeach()
    set(AIQ_LAYER_LIBRARIES ${AIQ_LAYER_LIBRARIES} ${arg_TARGET} PARENT_SCOPE)
endfunction()

aiq_layer(text)
aiq_layer(platform USES text)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    aiq_layer(win32 USES platform text)
endif()
aiq_layer(ui USES platform)
aiq_layer(shell USES platform text)
aiq_layer(packaging USES platform text)
aiq_layer(probe USES shell platform text)
aiq_layer(flows USES shell packaging probe ui platform text)
aiq_layer(entry USES flows platform text)

# The generated headers (product.h and the payload's table) belong to no layer.
target_include_directories(aiq_text PUBLIC ${CMAKE_BINARY_DIR}/generated)

# All of the logic, for the tests and tools that exercise it.
add_library(aiq_logic INTERFACE)
target_link_libraries(aiq_logic INTERFACE aiq_entry)
