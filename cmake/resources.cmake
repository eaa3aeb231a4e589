# The setup executable's resources (manifest, version block, icon) and its optional signature.

# The manifest, with the product's name and version filled in.
set(AIQ_MANIFEST ${CMAKE_BINARY_DIR}/generated/setup.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/packaging/setup.manifest.in ${AIQ_MANIFEST} @ONLY)

# A library of its own, so that the setup's C++ options never reach windres.
set(AIQ_RESOURCE_SCRIPT ${CMAKE_SOURCE_DIR}/src/packaging/resources.rc)
add_library(aiq_resources OBJECT ${AIQ_RESOURCE_SCRIPT})
target_include_directories(aiq_resources PRIVATE
    ${CMAKE_SOURCE_DIR}/src/packaging ${CMAKE_BINARY_DIR}/generated)
# windres reports no dependencies of its own.
set_source_files_properties(${AIQ_RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS
    "${AIQ_MANIFEST};${CMAKE_SOURCE_DIR}/src/packaging/icon/setup.ico;${AIQ_PRODUCT_HEADER}")
target_sources(setup PRIVATE $<TARGET_OBJECTS:aiq_resources>)

# Authenticode signing, for makers who ship. The password is only ever read from its file by
# osslsigncode and openssl themselves: it is never in the cache, on a command line or in the
# build tree. cmake/sign.py signs into a temporary file and renames it into place only once
# the signature reads back, so no unsigned file is left under the setup's name.
set(AIQ_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate: PEM, PKCS#12 (.p12/.pfx) or SPC; empty: unsigned build")
set(AIQ_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) when not inside AIQ_SIGN_CERT")
set(AIQ_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the key's password, if it has one")
set(AIQ_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server; empty: no time stamp")
# A time-stamp authority of one's own (certificate and key) in place of a server: offline
# time stamps, as the tests make them.
set(AIQ_SIGN_TSA_CERT "" CACHE FILEPATH "Certificate of a time-stamp authority of your own; empty: none")
set(AIQ_SIGN_TSA_KEY "" CACHE FILEPATH "Its private key (PEM, unencrypted)")
mark_as_advanced(AIQ_SIGN_TSA_CERT AIQ_SIGN_TSA_KEY)

if(AIQ_SIGN_CERT)
    find_program(AIQ_OSSLSIGNCODE osslsigncode REQUIRED)
    find_program(AIQ_OPENSSL openssl REQUIRED)
    foreach(file AIQ_SIGN_CERT AIQ_SIGN_KEY AIQ_SIGN_PASSWORD_FILE AIQ_SIGN_TSA_CERT AIQ_SIGN_TSA_KEY)
        if(${file} AND NOT EXISTS "${${file}}")
            message(FATAL_ERROR "${file}: no such file: ${${file}}")
        endif()
    endforeach()
    if(AIQ_SIGN_TIMESTAMP_URL AND AIQ_SIGN_TSA_CERT)
        message(FATAL_ERROR "AIQ_SIGN_TIMESTAMP_URL and AIQ_SIGN_TSA_CERT both ask for the time stamp: give one")
    endif()
    if(NOT AIQ_SIGN_TSA_CERT STREQUAL "" AND AIQ_SIGN_TSA_KEY STREQUAL "")
        message(FATAL_ERROR "AIQ_SIGN_TSA_CERT needs AIQ_SIGN_TSA_KEY, the authority's key")
    endif()
    set(sign_args --exe "$<TARGET_FILE:setup>" --cert "${AIQ_SIGN_CERT}"
        --description "${AIQ_PRODUCT_NAME} Setup" --url "${AIQ_PRODUCT_URL}" --source-dir "${CMAKE_SOURCE_DIR}")
    if(AIQ_SIGN_KEY)
        list(APPEND sign_args --key "${AIQ_SIGN_KEY}")
    endif()
    if(AIQ_SIGN_PASSWORD_FILE)
        list(APPEND sign_args --password-file "${AIQ_SIGN_PASSWORD_FILE}")
    endif()
    if(AIQ_SIGN_TIMESTAMP_URL)
        list(APPEND sign_args --timestamp-url "${AIQ_SIGN_TIMESTAMP_URL}")
    endif()
    if(AIQ_SIGN_TSA_CERT)
        list(APPEND sign_args --tsa-cert "${AIQ_SIGN_TSA_CERT}" --tsa-key "${AIQ_SIGN_TSA_KEY}")
    endif()
    add_custom_command(TARGET setup POST_BUILD
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sign.py ${sign_args}
        COMMENT "Signing ${AIQ_SETUP_NAME}.exe"
        VERBATIM)
    set_property(TARGET setup APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sign.py)
    message(STATUS "${AIQ_SETUP_NAME}.exe will be signed with ${AIQ_SIGN_CERT}")
else()
    message(STATUS "${AIQ_SETUP_NAME}.exe is built unsigned (set AIQ_SIGN_CERT to sign it)")
endif()
