# boxes.json: the box table as the setup holds it, for the end-to-end tests and the
# screenshots, which read it instead of writing the texts out again. Written by a small
# program built with the build machine's own compiler, which sees the ui layer's tree and
# those of its uses, as the layer itself does.
find_program(AIQ_HOST_CXX NAMES g++ c++ REQUIRED)
set(aiq_boxes_json ${CMAKE_BINARY_DIR}/boxes.json)
set(aiq_boxes_tool ${CMAKE_BINARY_DIR}/host/boxes_json)
set(aiq_boxes_src ${CMAKE_SOURCE_DIR}/tests/wine/tools/host/boxes_json.cpp ${aiq_layers_root}/ui/ui/boxes.cpp)
add_custom_command(
    OUTPUT ${aiq_boxes_json}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${AIQ_HOST_CXX} -std=c++20 -Wall -Wextra -I${aiq_layers_root}/ui -I${aiq_layers_root}/platform
        -I${CMAKE_BINARY_DIR}/generated
        -o ${aiq_boxes_tool} ${aiq_boxes_src}
    COMMAND ${aiq_boxes_tool} ${aiq_boxes_json}
    DEPENDS ${aiq_boxes_src} ${CMAKE_SOURCE_DIR}/src/ui/boxes.h ${CMAKE_SOURCE_DIR}/src/ui/msg.h ${AIQ_PRODUCT_HEADER}
    COMMENT "Writing boxes.json from the box table"
    VERBATIM)
add_custom_target(boxes_json ALL DEPENDS ${aiq_boxes_json})
