# The product's facts, in one place: written into generated/product.h, which the code, the
# resource script and (through product_manifest) the manifest read.
set(AIQ_PRODUCT_NAME "AI Quillsift")       # shown to the user
set(AIQ_PRODUCT_ID "AIQuillsift")          # in file, key and header names
set(AIQ_MAKER "Venmoor")                   # folder of the application's own data
set(AIQ_PUBLISHER "Venmoor (Ostrel)")
# The version this product ships, and its four-part file version. A maker's release sets
# AIQ_VERSION (and, rarely, AIQ_FILE_VERSION) instead; see the version settings below.
set(aiq_shipped_version "1.0")
set(aiq_shipped_file_version "1.0.0.1")
set(AIQ_SETUP_NAME "${AIQ_PRODUCT_ID}-Setup")
# What the application does, in the three wordings the product publishes: the install
# confirmation's, the shortcuts' description and the version block's comments. They differ
# on purpose and stay word for word; this is their one home.
set(AIQ_PURPOSE "hidden code in text and images copied from ChatGPT")
set(AIQ_SHORTCUT_DESCRIPTION "Find and remove hidden code from ChatGPT text and images")
set(AIQ_VERSION_COMMENTS "Find and remove hidden code in text and images from ChatGPT.")

# The version: shown by the install confirmation, the uninstall entry's DisplayVersion and the
# version block's ProductVersion; the file version: the version block's FileVersion and fixed
# numbers and the manifest's identity. Cache entries, so that a value given with -D is the
# one built, never hidden by a plain variable of the same name.
set(AIQ_VERSION "${aiq_shipped_version}" CACHE STRING "Product version: one to four numbers 0-65535, as 1.2.3")
set(AIQ_FILE_VERSION "" CACHE STRING "Four-part file version 0-65535 each; empty: derived from AIQ_VERSION")
# Windows reads each part as a 16-bit number; a leading zero would make the text and the
# numbers of the version block tell different versions.
set(aiq_version_part "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
function(aiq_check_version name value max_parts)
    string(REPLACE "." ";" parts "${value}")
    list(LENGTH parts count)
    set(ok TRUE)
    if(NOT value MATCHES "^${aiq_version_part}(\\.${aiq_version_part})*$" OR count GREATER max_parts)
        set(ok FALSE)
    else()
        foreach(part IN LISTS parts)
            if(part GREATER 65535)
                set(ok FALSE)
            endif()
        endforeach()
    endif()
    if(NOT ok)
        message(FATAL_ERROR "${name} '${value}' is not a version: give one to ${max_parts} numbers "
                            "separated by dots, as 1.2.3, each 0 to 65535 without leading zeros")
    endif()
endfunction()
aiq_check_version(AIQ_VERSION "${AIQ_VERSION}" 4)
if(AIQ_FILE_VERSION STREQUAL "")
    if(AIQ_VERSION STREQUAL aiq_shipped_version)
        set(aiq_file_version "${aiq_shipped_file_version}")
    else()
        # 1.2.3 -> 1.2.3.0: the parts not given are zero.
        set(aiq_file_version "${AIQ_VERSION}")
        string(REPLACE "." ";" parts "${AIQ_VERSION}")
        list(LENGTH parts count)
        while(count LESS 4)
            string(APPEND aiq_file_version ".0")
            math(EXPR count "${count} + 1")
        endwhile()
    endif()
else()
    string(REPLACE "." ";" parts "${AIQ_FILE_VERSION}")
    list(LENGTH parts count)
    aiq_check_version(AIQ_FILE_VERSION "${AIQ_FILE_VERSION}" 4)
    if(NOT count EQUAL 4)
        message(FATAL_ERROR "AIQ_FILE_VERSION '${AIQ_FILE_VERSION}' is not a file version: give four numbers "
                            "separated by dots, as 1.2.3.0, each 0 to 65535, or leave it empty to derive it from AIQ_VERSION")
    endif()
    set(aiq_file_version "${AIQ_FILE_VERSION}")
endif()
message(STATUS "Version ${AIQ_VERSION}, file version ${aiq_file_version}")
# From here on the name stands for the file version built: the one given, or the derived one
# while the cache entry stays empty, so that a new AIQ_VERSION derives afresh.
set(AIQ_FILE_VERSION "${aiq_file_version}")
string(REPLACE "." "," AIQ_FILE_VERSION_NUMBERS "${aiq_file_version}")

# A string literal of one value, for C++ (a quote written \") or for the resource script (a
# quote written ""). windres runs its preprocessor through a shell, which strips the quotes
# of a string given as -D on its command line; the values therefore reach both through the
# header.
function(aiq_string_literal out value quote)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "${quote}" value "${value}")
    string(REGEX REPLACE "[\r\n]+" " " value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(aiq_product_lines "")
foreach(fact PRODUCT_NAME PRODUCT_ID MAKER PUBLISHER VERSION FILE_VERSION SETUP_NAME PRODUCT_URL PURPOSE SHORTCUT_DESCRIPTION VERSION_COMMENTS)
    aiq_string_literal(literal "${AIQ_${fact}}" "\\\"")
    string(APPEND aiq_product_lines "#define AIQ_${fact} ${literal}\n")
endforeach()
aiq_string_literal(AIQ_RC_COPYRIGHT "${AIQ_COPYRIGHT}" "\"\"")
aiq_string_literal(AIQ_RC_WEB_DOMAIN "${AIQ_WEB_DOMAIN}" "\"\"")
set(AIQ_PRODUCT_HEADER ${CMAKE_BINARY_DIR}/generated/product.h)
file(CONFIGURE OUTPUT ${AIQ_PRODUCT_HEADER} @ONLY CONTENT
"// Generated by CMake from cmake/product.cmake and the build settings; do not edit.
#pragma once

@aiq_product_lines@#define AIQ_FILE_VERSION_NUMBERS @AIQ_FILE_VERSION_NUMBERS@

#ifdef RC_INVOKED
// The two free-text settings, escaped for the resource script.
#define AIQ_RC_COPYRIGHT @AIQ_RC_COPYRIGHT@
#define AIQ_RC_WEB_DOMAIN @AIQ_RC_WEB_DOMAIN@
#endif
")
