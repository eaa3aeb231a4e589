# The payload set: every file of one folder, compiled into the image's read-only data.
# Host builds carry a small fixture of the same names for the unit tests; Windows builds
# carry AIQ_PAYLOAD_DIR, or, when it is empty, the repository's texts plus the sample
# application built from source.
set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
enable_language(ASM)

set(aiq_payload_gen ${CMAKE_CURRENT_LIST_DIR}/payload_gen.cmake)
set(aiq_payload_out ${CMAKE_BINARY_DIR}/generated/payload)
set(aiq_payload_asm ${aiq_payload_out}/payload_data.s)
set(aiq_payload_cpp ${aiq_payload_out}/payload_table.cpp)
file(MAKE_DIRECTORY ${aiq_payload_out})

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(aiq_payload_format pe)
else()
    set(aiq_payload_format elf)
endif()
set(aiq_payload_generate ${CMAKE_COMMAND} -DOUT_ASM=${aiq_payload_asm} -DOUT_CPP=${aiq_payload_cpp}
    -DFORMAT=${aiq_payload_format})

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR AIQ_PAYLOAD_DIR)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        get_filename_component(aiq_payload_folder "${AIQ_PAYLOAD_DIR}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    else()
        set(aiq_payload_folder ${CMAKE_SOURCE_DIR}/tests/fixtures/payload)
    endif()
    # CONFIGURE_DEPENDS: a file added to or taken from the folder re-runs the listing.
    file(GLOB aiq_payload_inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS "${aiq_payload_folder}/*")
    add_custom_command(
        OUTPUT ${aiq_payload_asm} ${aiq_payload_cpp}
        COMMAND ${aiq_payload_generate} -DPAYLOAD_DIR=${aiq_payload_folder} -P ${aiq_payload_gen}
        DEPENDS ${aiq_payload_inputs} ${aiq_payload_gen}
        COMMENT "Listing the payload folder ${aiq_payload_folder}"
        VERBATIM)
else()
    # Default Windows payload: payload/ with the sample application as AIQuillsift.exe,
    # gathered afresh into one folder so that a file removed from payload/ leaves too.
    file(GLOB aiq_payload_texts LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/payload/*)
    list(FILTER aiq_payload_texts EXCLUDE REGEX "/AIQuillsift\\.exe$")
    set(aiq_payload_stage ${CMAKE_BINARY_DIR}/payload-stage)
    add_custom_command(
        OUTPUT ${aiq_payload_asm} ${aiq_payload_cpp}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${aiq_payload_stage}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${aiq_payload_stage}
        COMMAND ${CMAKE_COMMAND} -E copy ${aiq_payload_texts} $<TARGET_FILE:sampleapp> ${aiq_payload_stage}
        COMMAND ${aiq_payload_generate} -DPAYLOAD_DIR=${aiq_payload_stage} -P ${aiq_payload_gen}
        DEPENDS ${aiq_payload_texts} sampleapp $<TARGET_FILE:sampleapp> ${aiq_payload_gen}
        COMMENT "Gathering the payload: texts and the sample application"
        VERBATIM)
endif()

# Linked from aiq_logic so that whatever calls copyPayload finds the set; a program that
# never does pulls none of it in.
add_library(aiq_payload STATIC ${aiq_payload_asm} ${aiq_payload_cpp})
target_include_directories(aiq_payload PRIVATE ${CMAKE_SOURCE_DIR}/src)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_compile_options(aiq_payload PRIVATE ${AIQ_WIN_COMPILE})
endif()
target_link_libraries(aiq_logic PUBLIC aiq_payload)

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    add_test(NAME PayloadGenerator.ByteOrderAndFlatFolder
        COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/payload-gen-check
            -P ${CMAKE_CURRENT_LIST_DIR}/payload_gen_check.cmake)
endif()
