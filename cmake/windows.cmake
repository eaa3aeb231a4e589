# Cross build: the setup executable, the sample application and the Windows tools of the tests.
enable_language(RC)

# Lean and reproducible: no timestamps, no build paths.
set(AIQ_WIN_COMPILE -Os -ffunction-sections -fdata-sections
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
    -fno-ident)
set(AIQ_WIN_LINK -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp -Wl,--tsaware
    -Wl,--build-id=none)
target_compile_options(aiq_logic PRIVATE ${AIQ_WIN_COMPILE})
# Debian's header-only libraries live in /usr/include, which must come after mingw's own.
target_compile_options(aiq_logic PUBLIC -idirafter /usr/include)

file(GLOB AIQ_WIN32_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp)
add_library(aiq_win32 STATIC ${AIQ_WIN32_SOURCES})
target_link_libraries(aiq_win32 PUBLIC aiq_logic)
target_compile_options(aiq_win32 PRIVATE ${AIQ_WIN_COMPILE})
target_compile_definitions(aiq_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# The setup executable: wmain (src/main) hands the real platform to the entry (src/entry).
add_executable(setup WIN32 src/main/wmain.cpp)
set_target_properties(setup PROPERTIES OUTPUT_NAME "${AIQ_SETUP_NAME}")
target_compile_options(setup PRIVATE ${AIQ_WIN_COMPILE})
# The payload lies after the image (cmake/payload.cmake), so the loader never reads it:
# the small image needs no page alignment in the file.
target_link_options(setup PRIVATE ${AIQ_WIN_LINK} -municode
    -Wl,--file-alignment,512 -Wl,--section-alignment,4096)
target_link_libraries(setup PRIVATE aiq_win32)

include(cmake/sampleapp.cmake)
include(cmake/payload.cmake)
include(cmake/resources.cmake)

# Windows programs of the end-to-end tests: one per file, linked with the same adapter.
file(GLOB AIQ_WINE_TOOLS CONFIGURE_DEPENDS tests/wine/tools/*.cpp)
foreach(tool_src ${AIQ_WINE_TOOLS})
    get_filename_component(tool ${tool_src} NAME_WE)
    add_executable(${tool} ${tool_src})
    target_compile_options(${tool} PRIVATE ${AIQ_WIN_COMPILE})
    target_link_options(${tool} PRIVATE -static -s -municode)
    if(tool STREQUAL "payloadtool")  # carries the payload after its image, like the setup
        aiq_seal_payload(${tool})
    endif()
    target_link_libraries(${tool} PRIVATE aiq_win32)
    target_compile_definitions(${tool} PRIVATE UNICODE _UNICODE)
endforeach()

include(cmake/boxes.cmake)

# A DLL for the planting tests: copied beside the setup under the names of system DLLs.
add_library(planted SHARED tests/wine/planted/planted.cpp)
set_target_properties(planted PROPERTIES PREFIX "" OUTPUT_NAME "planted")
target_link_options(planted PRIVATE -static -s)
