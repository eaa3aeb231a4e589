# Lists one payload folder and writes the assembly that carries its files in the image's
# read-only data, and the C++ table that points straight into it.
#   cmake -DPAYLOAD_DIR=<folder> -DOUT_ASM=<file.s> -DOUT_CPP=<file.cpp> -DFORMAT=pe|elf -P payload_gen.cmake
foreach(arg PAYLOAD_DIR OUT_ASM OUT_CPP FORMAT)
    if(NOT DEFINED ${arg})
        message(FATAL_ERROR "payload_gen: ${arg} is not set")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${PAYLOAD_DIR}")
    message(FATAL_ERROR "payload folder ${PAYLOAD_DIR} does not exist")
endif()

file(GLOB names LIST_DIRECTORIES true RELATIVE "${PAYLOAD_DIR}" "${PAYLOAD_DIR}/*")
# STRING order compares bytes, which is the order the setup promises.
list(SORT names COMPARE STRING CASE SENSITIVE ORDER ASCENDING)
if(NOT names)
    message(FATAL_ERROR "payload folder ${PAYLOAD_DIR} is empty")
endif()

if(FORMAT STREQUAL "pe")
    set(section ".section .rdata,\"dr\"")
elseif(FORMAT STREQUAL "elf")
    set(section ".section .rodata,\"a\"")
else()
    message(FATAL_ERROR "payload_gen: FORMAT must be pe or elf")
endif()

set(asm "/* Generated at build time from the payload folder; do not edit. */\n\t${section}\n")
set(decls "")
set(rows "")
set(index 0)
foreach(name IN LISTS names)
    set(path "${PAYLOAD_DIR}/${name}")
    if(IS_DIRECTORY "${path}")
        message(FATAL_ERROR "payload folder holds a subfolder (${name}); the set is flat")
    endif()
    # Names the install folder can hold need no escaping in C++ either.
    if(name MATCHES "[\\\\\":*?<>|]")
        message(FATAL_ERROR "payload file name \"${name}\" cannot exist on Windows")
    endif()
    file(SIZE "${path}" size)
    string(REPLACE "\\" "\\\\" quoted "${path}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    set(sym "aiq_payload_${index}")
    string(APPEND asm "\t.balign 16\n\t.globl ${sym}\n")
    if(FORMAT STREQUAL "elf")
        string(APPEND asm "\t.type ${sym}, @object\n\t.size ${sym}, ${size}\n")
    endif()
    # The size is also compiled into the table; a file that changed under the build
    # must stop it rather than leave a table that overruns its bytes.
    string(APPEND asm "${sym}:\n\t.incbin \"${quoted}\"\n.L${sym}_end:\n"
        "\t.if .L${sym}_end - ${sym} - ${size}\n"
        "\t.error \"payload file ${name} changed during the build\"\n\t.endif\n")
    string(APPEND decls "extern \"C\" const char ${sym}[];\n")
    string(APPEND rows "    {\"${name}\", {${sym}, ${size}u}},\n")
    math(EXPR index "${index} + 1")
endforeach()
if(FORMAT STREQUAL "elf")
    string(APPEND asm "\t.section .note.GNU-stack,\"\",@progbits\n")
endif()

set(cpp "// Generated at build time from the payload folder; do not edit.
#include \"packaging/payload_set.h\"

${decls}
namespace aiq {
namespace {
constexpr PayloadFile files[] = {
${rows}};
}  // namespace

std::span<const PayloadFile> payloadFiles() { return files; }

}  // namespace aiq
")

# Always written: the assembler cannot see the files behind .incbin, so a fresh
# timestamp is what makes it run again when one of them changed.
file(WRITE "${OUT_ASM}" "${asm}")
file(WRITE "${OUT_CPP}" "${cpp}")
