# Native build: the logic and its unit tests, or (AIQ_FUZZ, clang) the fuzz targets on the logic.
option(AIQ_FUZZ "Build the libFuzzer targets instead of the unit tests" OFF)
if(AIQ_FUZZ)
    enable_testing()
    include(cmake/payload.cmake OPTIONAL)
    add_subdirectory(tests/fuzz)
    return()
endif()

enable_testing()
find_package(GTest REQUIRED)

file(GLOB AIQ_UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*_test.cpp)
add_executable(unit_tests ${AIQ_UNIT_TESTS})
target_include_directories(unit_tests PRIVATE tests/unit)
target_link_libraries(unit_tests PRIVATE aiq_logic GTest::gtest_main)
option(AIQ_FAKE_THREADS "The fake platform runs concurrent jobs on real threads (the tsan preset)" OFF)
if(AIQ_FAKE_THREADS)
    target_compile_definitions(unit_tests PRIVATE AIQ_FAKE_THREADS)
endif()
include(GoogleTest)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

# Includes point only to declared layers, and this build's compiles see no other
# (scripts/check_layers.py lists them).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME Layers.IncludesPointDown COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check_layers.py
    --build ${CMAKE_BINARY_DIR})
# The check's own test configures copies of the tree: once per test command, in the plain
# preset, since the sanitizers change nothing it looks at.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME Layers.CheckCatchesPlantedIncludes COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/check_layers_test.py)
endif()

include(cmake/payload.cmake)
