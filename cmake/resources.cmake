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
# osslsigncode itself: it is never in the cache, on a command line or in the build tree.
set(AIQ_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate: PEM, PKCS#12 (.p12/.pfx) or SPC; empty: unsigned build")
set(AIQ_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) when not inside AIQ_SIGN_CERT")
set(AIQ_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the key's password, if it has one")
set(AIQ_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server; empty: no time stamp")

if(AIQ_SIGN_CERT)
    find_program(AIQ_OSSLSIGNCODE osslsigncode REQUIRED)
    if(NOT EXISTS "${AIQ_SIGN_CERT}")
        message(FATAL_ERROR "AIQ_SIGN_CERT: no such file: ${AIQ_SIGN_CERT}")
    endif()
    string(TOLOWER "${AIQ_SIGN_CERT}" cert_lower)
    if(cert_lower MATCHES "\\.(p12|pfx)$")
        set(sign_credentials -pkcs12 "${AIQ_SIGN_CERT}")
    else()
        set(sign_key "${AIQ_SIGN_KEY}")
        if(NOT sign_key)
            set(sign_key "${AIQ_SIGN_CERT}")  # a PEM file may carry both
        endif()
        if(cert_lower MATCHES "\\.spc$")
            set(sign_credentials -spc "${AIQ_SIGN_CERT}" -key "${sign_key}")
        else()
            set(sign_credentials -certs "${AIQ_SIGN_CERT}" -key "${sign_key}")
        endif()
    endif()
    if(AIQ_SIGN_PASSWORD_FILE)
        list(APPEND sign_credentials -readpass "${AIQ_SIGN_PASSWORD_FILE}")
    endif()
    set(sign_timestamp)
    if(AIQ_SIGN_TIMESTAMP_URL)
        set(sign_timestamp -ts "${AIQ_SIGN_TIMESTAMP_URL}")
    endif()
    # Signed into a temporary file and moved over the exe, so a failed signing leaves no
    # half-written executable.
    set(signing_out "$<TARGET_FILE:setup>.signing")
    add_custom_command(TARGET setup POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rm -f "${signing_out}"
        COMMAND ${AIQ_OSSLSIGNCODE} sign -h sha256 ${sign_credentials} ${sign_timestamp}
            -n "${AIQ_PRODUCT_NAME} Setup" -i "${AIQ_PRODUCT_URL}"
            -in "$<TARGET_FILE:setup>" -out "${signing_out}"
        COMMAND ${CMAKE_COMMAND} -E rename "${signing_out}" "$<TARGET_FILE:setup>"
        COMMENT "Signing ${AIQ_SETUP_NAME}.exe"
        VERBATIM)
    message(STATUS "${AIQ_SETUP_NAME}.exe will be signed with ${AIQ_SIGN_CERT}")
else()
    message(STATUS "${AIQ_SETUP_NAME}.exe is built unsigned (set AIQ_SIGN_CERT to sign it)")
endif()
