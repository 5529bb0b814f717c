# The host's sources, part by part: the one list that the native build's
# libraries (host/*/CMakeLists.txt) and the browser page (front-ends/web) both
# compile. Every part is plain C++ on the machine and the program, except the
# PNG writer, which needs libpng (the page has none).
set(K2_HOST_DIR ${CMAKE_CURRENT_LIST_DIR})
foreach(part cli media view module run viewer)
  string(TOUPPER ${part} PART)
  file(GLOB K2_HOST_${PART}_SOURCES CONFIGURE_DEPENDS ${K2_HOST_DIR}/${part}/*.cpp)
endforeach()
set(K2_HOST_PNG_SOURCES ${K2_HOST_DIR}/media/png_writer.cpp)
list(REMOVE_ITEM K2_HOST_MEDIA_SOURCES ${K2_HOST_PNG_SOURCES})
# Everything but the PNG writer.
set(K2_HOST_SOURCES ${K2_HOST_CLI_SOURCES} ${K2_HOST_MEDIA_SOURCES} ${K2_HOST_VIEW_SOURCES}
    ${K2_HOST_MODULE_SOURCES} ${K2_HOST_RUN_SOURCES} ${K2_HOST_VIEWER_SOURCES})
