# Cross build: the setup executable, the sample application and the Windows tools of the tests.
enable_language(RC)

# Lean and reproducible: no timestamps, no build paths.
set(AIQ_WIN_COMPILE -Os -ffunction-sections -fdata-sections
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
    -fno-ident $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions> $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
    -flto -flto-partition=one -ffat-lto-objects)
# From GCC 13 on, std::string's explicit instantiations in the library hold the path that
# replaces overlapping text, and that object file brings the C++ exception runtime and
# winpthreads (about 80 KB) into a program built without exceptions. The library turns those
# declarations off when its assertions are on, so the string code is compiled here instead;
# a failed assertion ends the process (src/main/runtime.cpp).
if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 13)
    list(APPEND AIQ_WIN_COMPILE $<$<COMPILE_LANGUAGE:CXX>:-D_GLIBCXX_ASSERTIONS>)
endif()
# One partition: GCC 12 crashes when it splits the payload copy. Fat objects: the test
# programs link the same libraries without the slow whole-program step (-fno-lto).
set(AIQ_WIN_LINK -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--tsaware
    -Wl,--build-id=none -Os -flto -flto-partition=one)
foreach(layer IN LISTS AIQ_LAYER_LIBRARIES)
    target_compile_options(${layer} PRIVATE ${AIQ_WIN_COMPILE})
endforeach()

target_compile_definitions(aiq_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The setup executable: wmain (src/main) hands the real platform to the entry (src/entry).
add_executable(setup WIN32 src/main/wmain.cpp src/main/runtime.cpp)
set_target_properties(setup PROPERTIES OUTPUT_NAME "${AIQ_SETUP_NAME}")
target_compile_options(setup PRIVATE ${AIQ_WIN_COMPILE})
# The payload lies after the image (cmake/payload.cmake), so the loader never reads it:
# the small image needs no page alignment in the file.
target_link_options(setup PRIVATE ${AIQ_WIN_LINK} -municode -Wl,-Map=${CMAKE_BINARY_DIR}/setup.map
    -Wl,--file-alignment,512 -Wl,--section-alignment,4096)
target_link_libraries(setup PRIVATE aiq_entry aiq_win32)

include(cmake/sampleapp.cmake)
include(cmake/payload.cmake)
include(cmake/resources.cmake)

# Windows programs of the end-to-end tests: one per file, linked with the same adapter.
file(GLOB AIQ_WINE_TOOLS CONFIGURE_DEPENDS tests/wine/tools/*.cpp)
foreach(tool_src ${AIQ_WINE_TOOLS})
    get_filename_component(tool ${tool_src} NAME_WE)
    add_executable(${tool} ${tool_src})
    target_compile_options(${tool} PRIVATE ${AIQ_WIN_COMPILE})
    target_link_options(${tool} PRIVATE -static -s -municode -fno-lto)
    if(tool STREQUAL "payloadtool")  # carries the payload after its image, like the setup
        aiq_seal_payload(${tool})
    endif()
    target_link_libraries(${tool} PRIVATE aiq_logic aiq_win32)
    target_compile_definitions(${tool} PRIVATE UNICODE _UNICODE)
endforeach()

include(cmake/boxes.cmake)

# A DLL for the planting tests: copied beside the setup under the names of system DLLs.
add_library(planted SHARED tests/wine/planted/planted.cpp)
set_target_properties(planted PROPERTIES PREFIX "" OUTPUT_NAME "planted")
target_link_options(planted PRIVATE -static -s)
