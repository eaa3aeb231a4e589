# The payload set: every file of one folder, packed into blocks that Windows builds carry
# after the linked image (sealed there by cmake/payload_seal.py), with the table of files
# and blocks in the image's read-only data. Host builds carry a small fixture of the same names for the unit
# tests, cut into tiny blocks so that files span blocks and blocks hold several files;
# Windows builds carry AIQ_PAYLOAD_DIR, or, when it is empty, the repository's texts plus
# the sample application built from source.
set(AIQ_PAYLOAD_COMPRESSION "lzma" CACHE STRING "How the payload is carried: lzma (blocks unpacked side by side) or none (stored, written straight from the image)")
set_property(CACHE AIQ_PAYLOAD_COMPRESSION PROPERTY STRINGS lzma none)
if(NOT AIQ_PAYLOAD_COMPRESSION MATCHES "^(lzma|none)$")
    message(FATAL_ERROR "AIQ_PAYLOAD_COMPRESSION must be lzma or none, not '${AIQ_PAYLOAD_COMPRESSION}'")
endif()

set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
enable_language(ASM)
enable_language(C)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(AIQ_XZ xz REQUIRED)

set(aiq_payload_pack ${CMAKE_CURRENT_LIST_DIR}/payload_pack.py)
set(aiq_payload_sealer ${CMAKE_CURRENT_LIST_DIR}/payload_seal.py)
set(aiq_payload_out ${CMAKE_BINARY_DIR}/generated/payload)
set(aiq_payload_asm ${aiq_payload_out}/payload_data.s)
set(aiq_payload_cpp ${aiq_payload_out}/payload_table.cpp)
set(aiq_payload_blob ${aiq_payload_out}/payload.bin)
set(aiq_payload_list ${CMAKE_BINARY_DIR}/payload.json)  # the files carried, for the end-to-end tests
file(MAKE_DIRECTORY ${aiq_payload_out})

# By default an LZMA payload is cut into as many blocks as payload_pack.py's policy picks for
# its size and the dictionary it measures best, of equal estimated decode cost (between blocks of
# at least the dictionary's size, each cut moved a little to where starting afresh costs least),
# so that the workers unpacking them side by side finish together; the setup unpacks each
# through a window of the dictionary's size (8 to 16 MiB), so large blocks cost no memory. A stored payload: four equal blocks.
set(AIQ_PAYLOAD_BLOCK_SIZE auto CACHE STRING "Bytes of the payload stream per packed block (cut by bytes); auto: cut as AIQ_PAYLOAD_BLOCKS says")
set(AIQ_PAYLOAD_BLOCKS auto CACHE STRING "LZMA blocks of equal estimated decode cost; auto: by the payload's size")
mark_as_advanced(AIQ_PAYLOAD_BLOCK_SIZE AIQ_PAYLOAD_BLOCKS)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(aiq_payload_format pe)
    set(aiq_payload_block ${AIQ_PAYLOAD_BLOCK_SIZE})
else()
    set(aiq_payload_format elf)
    set(aiq_payload_block 16)
endif()
# The packer's dictionary cap, and the setup's budget for the unpacking workers' windows: the
# packer picks the dictionary (8 MiB, or larger where the payload's far repeats pay for it)
# and the setup unpacks with as many workers as windows of that size fit the budget.
set(aiq_payload_max_dict 16777216)
set(aiq_unpack_windows 37748736)
set(aiq_payload_generate ${Python3_EXECUTABLE} ${aiq_payload_pack} --asm ${aiq_payload_asm}
    --cpp ${aiq_payload_cpp} --blob ${aiq_payload_blob} --list ${aiq_payload_list} --format ${aiq_payload_format}
    --compression ${AIQ_PAYLOAD_COMPRESSION} --block-size ${aiq_payload_block} --blocks ${AIQ_PAYLOAD_BLOCKS} --max-dict ${aiq_payload_max_dict}
    --app ${AIQ_PRODUCT_ID}.exe
    --unpack-windows ${aiq_unpack_windows})

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" OR AIQ_PAYLOAD_DIR)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        get_filename_component(aiq_payload_folder "${AIQ_PAYLOAD_DIR}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    else()
        set(aiq_payload_folder ${CMAKE_SOURCE_DIR}/tests/fixtures/payload)
    endif()
    # CONFIGURE_DEPENDS: a file added to or taken from the folder re-runs the listing.
    file(GLOB aiq_payload_inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS "${aiq_payload_folder}/*")
    add_custom_command(
        OUTPUT ${aiq_payload_asm} ${aiq_payload_cpp} ${aiq_payload_blob} ${aiq_payload_list}
        COMMAND ${aiq_payload_generate} --dir ${aiq_payload_folder}
        DEPENDS ${aiq_payload_inputs} ${aiq_payload_pack} ${aiq_payload_sealer}
        COMMENT "Packing the payload folder ${aiq_payload_folder}"
        # The packer's line per block shows while it packs, not once it is done.
        USES_TERMINAL
        VERBATIM)
else()
    # Default Windows payload: payload/ with the sample application as AIQuillsift.exe,
    # gathered afresh into one folder so that a file removed from payload/ leaves too.
    file(GLOB aiq_payload_texts LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/payload/*)
    list(FILTER aiq_payload_texts EXCLUDE REGEX "/AIQuillsift\\.exe$")
    set(aiq_payload_stage ${CMAKE_BINARY_DIR}/payload-stage)
    add_custom_command(
        OUTPUT ${aiq_payload_asm} ${aiq_payload_cpp} ${aiq_payload_blob} ${aiq_payload_list}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${aiq_payload_stage}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${aiq_payload_stage}
        COMMAND ${CMAKE_COMMAND} -E copy ${aiq_payload_texts} $<TARGET_FILE:sampleapp> ${aiq_payload_stage}
        COMMAND ${aiq_payload_generate} --dir ${aiq_payload_stage}
        DEPENDS ${aiq_payload_texts} sampleapp $<TARGET_FILE:sampleapp> ${aiq_payload_pack} ${aiq_payload_sealer}
        COMMENT "Gathering and packing the payload: texts and the sample application"
        USES_TERMINAL
        VERBATIM)
endif()

# Linked from the packaging layer so that whatever calls copyPayload finds the set; a program that
# never does pulls none of it in. The LZMA decoder comes with it.
# The decoder compiles from the packaging layer's tree, where a "../" include finds no other layer.
set(aiq_lzma_block ${aiq_layers_root}/packaging/packaging/lzma_block.c)
add_library(aiq_payload STATIC ${aiq_payload_asm} ${aiq_payload_cpp} ${aiq_lzma_block})

# The decoder's inner loop in the SDK's x86-64 assembly where Debian's asmc-linux is there
# (about a fifth less decode time than the C loop); otherwise the C loop. Native builds use
# the same file, so the unit tests and the fuzz targets run the decoder the setup carries.
find_program(AIQ_ASMC asmc)
set(AIQ_LZMA_ASM auto CACHE STRING "The decoder's x86-64 assembly: auto (where asmc is found), on, off")
set_property(CACHE AIQ_LZMA_ASM PROPERTY STRINGS auto on off)
if(NOT AIQ_LZMA_ASM MATCHES "^(auto|on|off)$")
    message(FATAL_ERROR "AIQ_LZMA_ASM must be auto, on or off, not '${AIQ_LZMA_ASM}'")
endif()
set(aiq_lzma_asm_obj "")
if(AIQ_LZMA_ASM STREQUAL "off")
    message(STATUS "LZMA decoder: the SDK's C loop (AIQ_LZMA_ASM=off)")
elseif(AIQ_LZMA_ASM STREQUAL "auto" AND NOT AIQ_ASMC)
    message(STATUS "LZMA decoder: the SDK's C loop, since no asmc was found "
                   "(Debian's asmc-linux assembles the faster x86-64 one)")
elseif(NOT AIQ_ASMC)
    message(FATAL_ERROR "AIQ_LZMA_ASM=on needs asmc (Debian's asmc-linux)")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    message(STATUS "LZMA decoder: the SDK's C loop (the assembly is x86-64 only)")
else()
    set(aiq_sdk ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk)
    set(aiq_lzma_asm_obj ${CMAKE_BINARY_DIR}/generated/LzmaDecOpt.o)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        set(aiq_asmc_format -win64 -coff)
        # Its code section is named _TEXT$LZMADECOPT, which the PE linker script would place as a
        # section of its own; renamed, it joins .text. The copy also drops the assembler's time stamp.
        find_program(AIQ_OBJCOPY NAMES x86_64-w64-mingw32-objcopy REQUIRED)
        set(aiq_asm_fixup COMMAND ${AIQ_OBJCOPY} --rename-section "_TEXT$LZMADECOPT=.text$lzmadecopt"
            ${aiq_lzma_asm_obj}.raw ${aiq_lzma_asm_obj})
    else()
        set(aiq_asmc_format -elf64 -DABI_LINUX)
        # The note that its stack needs no execution, which the assembler does not write.
        find_program(AIQ_OBJCOPY NAMES objcopy REQUIRED)
        set(aiq_asm_fixup COMMAND ${AIQ_OBJCOPY} --add-section .note.GNU-stack=/dev/null
            ${aiq_lzma_asm_obj}.raw ${aiq_lzma_asm_obj})
    endif()
    add_custom_command(
        OUTPUT ${aiq_lzma_asm_obj}
        COMMAND ${AIQ_ASMC} -nologo -c ${aiq_asmc_format} -I${aiq_sdk} -Fo${aiq_lzma_asm_obj}.raw
            ${aiq_sdk}/LzmaDecOpt.asm
        ${aiq_asm_fixup}
        DEPENDS ${aiq_sdk}/LzmaDecOpt.asm ${aiq_sdk}/7zAsm.asm
        COMMENT "Assembling the LZMA decoder's x86-64 loop"
        VERBATIM)
    target_sources(aiq_payload PRIVATE ${aiq_lzma_asm_obj})
    set_source_files_properties(${aiq_lzma_asm_obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    set_property(SOURCE ${aiq_lzma_block} APPEND PROPERTY
        COMPILE_DEFINITIONS Z7_LZMA_DEC_OPT)
    message(STATUS "LZMA decoder: the SDK's x86-64 assembly loop (${AIQ_ASMC})")
endif()
# The packaging layer's own tree, not src/: the decoder and the table see its headers
# and nothing of any other layer.
target_include_directories(aiq_payload PRIVATE ${aiq_layers_root}/packaging)
# The SDK's headers are seen by the one file that compiles the decoder, never by the rest.
set_property(SOURCE ${aiq_lzma_block} APPEND PROPERTY
    INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk)
# C without unwind tables: otherwise --gc-sections keeps every function of the decoder.
set_source_files_properties(${aiq_lzma_block} PROPERTIES
    COMPILE_OPTIONS "-fno-asynchronous-unwind-tables")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    target_compile_options(aiq_payload PRIVATE ${AIQ_WIN_COMPILE})
endif()
target_link_libraries(aiq_packaging PUBLIC aiq_payload)
target_compile_definitions(aiq_packaging PRIVATE AIQ_PAYLOAD_MAX_DICT=${aiq_payload_max_dict}
    AIQ_UNPACK_WINDOWS=${aiq_unpack_windows})

# A Windows program that carries the payload: the packed bytes appended after its image and
# the seal filled in, after linking and before the signing step that resources.cmake adds
# later. The link reruns when the packed bytes change, so the seal always follows them.
function(aiq_seal_payload target)
    if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${aiq_payload_sealer} --exe $<TARGET_FILE:${target}> --blob ${aiq_payload_blob}
            VERBATIM)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${aiq_payload_blob} ${aiq_payload_sealer})
    endif()
endfunction()
if(TARGET setup)
    aiq_seal_payload(setup)
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    # The decoder with the SDK's C loop under names of its own, for tests that compare.
    add_library(aiq_lzma_reference STATIC ${CMAKE_SOURCE_DIR}/tests/lzma_reference.c)
    # The packaging layer's tree (which links its C file too), not src/.
    target_include_directories(aiq_lzma_reference PRIVATE ${aiq_layers_root}/packaging ${CMAKE_SOURCE_DIR}/third_party/lzma-sdk)
    target_compile_options(aiq_lzma_reference PRIVATE -fno-asynchronous-unwind-tables)
    add_test(NAME PayloadGenerator.ByteOrderAndFlatFolder
        COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_BINARY_DIR}/payload-gen-check
            -DPYTHON=${Python3_EXECUTABLE} -P ${CMAKE_CURRENT_LIST_DIR}/payload_gen_check.cmake)
    add_test(NAME PayloadGenerator.CostCutsAndStream
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/payload_pack_test.py)
endif()

# The set is first read by the main thread, before any worker starts; a thread-safe guard
# for it would pull the C++ exception runtime into the setup (__cxa_guard_acquire throws).
set_property(SOURCE ${aiq_payload_cpp} APPEND PROPERTY COMPILE_OPTIONS -fno-threadsafe-statics)
