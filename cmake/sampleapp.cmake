# The sample application: the default AIQuillsift.exe of the payload, a small stand-in
# for the real program. Static, GUI subsystem, needing nothing outside System32.
add_executable(sampleapp WIN32 sampleapp/main.cpp sampleapp/endpoint.cpp sampleapp/record.cpp
    sampleapp/window.cpp sampleapp/files.cpp sampleapp/sampleapp.rc)
set_target_properties(sampleapp PROPERTIES OUTPUT_NAME "AIQuillsift")
target_compile_definitions(sampleapp PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_options(sampleapp PRIVATE ${AIQ_WIN_COMPILE})
target_link_options(sampleapp PRIVATE ${AIQ_WIN_LINK} -municode)
target_link_libraries(sampleapp PRIVATE ws2_32)
set_source_files_properties(sampleapp/sampleapp.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/sampleapp/aiquillsift.ico)
