# The WebAssembly build, included by the top-level CMakeLists.txt when it is
# configured with emcmake: the kernels and the module as static libraries,
# linked with the page's host (webapi.cpp) into
#   bin/gerberweb.mjs + gerberweb.wasm       an ES module for the page's worker
#   bin/gerberweb-node.cjs + .wasm           the same for node (tests, bench)
# No cairo, no libpng, no emscripten ports: the painter's own rasteriser paints,
# and the page encodes PNGs itself.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The store's SSE2 compares run on wasm SIMD; exceptions are real exceptions,
# so that a failed allocation still comes back as status -1 instead of an abort.
set(GERBER_WEB_FLAGS -msimd128 -msse2 -fexceptions)
add_compile_options(${GERBER_WEB_FLAGS})
add_link_options(-fexceptions -O3)

set(GERBER_WEB_WARNINGS -Wall -Wextra -Wno-unused-parameter)

add_library(sdk INTERFACE)
target_include_directories(sdk INTERFACE ${PROJECT_SOURCE_DIR})

add_library(platform STATIC toolkit/platform/platform.cpp)
target_link_libraries(platform PUBLIC sdk)

file(GLOB PIXELCORE_SOURCES CONFIGURE_DEPENDS toolkit/pixelcore/*.cpp)
add_library(pixelcore STATIC ${PIXELCORE_SOURCES})
target_compile_definitions(pixelcore PRIVATE PIXELCORE_BUILD)
target_include_directories(pixelcore PUBLIC toolkit/pixelcore)
target_link_libraries(pixelcore PUBLIC sdk)

# Neither platform canvas (cairo, GDI): canvas.cpp here tells the painter
# there is no figure-by-figure surface, and its own rasteriser paints.
file(GLOB VECTORCORE_SOURCES CONFIGURE_DEPENDS toolkit/vectorcore/*.cpp)
list(FILTER VECTORCORE_SOURCES EXCLUDE REGEX "/(cairo|gdi)canvas\\.cpp$")
add_library(vectorcore STATIC ${VECTORCORE_SOURCES} toolkit/web/canvas.cpp)
target_compile_definitions(vectorcore PRIVATE VECTORCORE_BUILD)
target_include_directories(vectorcore PUBLIC toolkit/vectorcore)
target_link_libraries(vectorcore PUBLIC sdk pixelcore)

file(GLOB_RECURSE MODULE_SOURCES CONFIGURE_DEPENDS module/*.cpp)
add_library(gerberfilter STATIC ${MODULE_SOURCES})
target_include_directories(gerberfilter PUBLIC module)
target_link_libraries(gerberfilter PUBLIC sdk pixelcore vectorcore platform)

foreach(target platform pixelcore vectorcore gerberfilter)
  target_compile_options(${target} PRIVATE ${GERBER_WEB_WARNINGS})
endforeach()

# The host's layer roles and file units, compiled as the native host has them.
set(GERBER_WEB_SOURCES toolkit/web/webapi.cpp toolkit/host/layercolours.cpp
  toolkit/host/units.cpp)
set(GERBER_WEB_EXPORTS
  _gwOpen _gwClose _gwObjectCount _gwExtents _gwDescribe _gwSave _gwRender
  _gwOutputData _gwOutputSize _gwLayerRole _gwAlloc _gwFree _malloc _free)
string(REPLACE ";" "," GERBER_WEB_EXPORT_LIST "${GERBER_WEB_EXPORTS}")
set(GERBER_WEB_LINK
  -sALLOW_MEMORY_GROWTH=1 -sMODULARIZE=1 -sEXPORT_NAME=createGerberModule
  -sEXPORTED_FUNCTIONS=${GERBER_WEB_EXPORT_LIST}
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8)

add_executable(gerberweb ${GERBER_WEB_SOURCES})
target_include_directories(gerberweb PRIVATE toolkit)
target_compile_options(gerberweb PRIVATE ${GERBER_WEB_WARNINGS})
target_link_libraries(gerberweb PRIVATE gerberfilter)
target_link_options(gerberweb PRIVATE ${GERBER_WEB_LINK} -sEXPORT_ES6=1
  -sENVIRONMENT=web,worker)
set_target_properties(gerberweb PROPERTIES SUFFIX ".mjs")

add_executable(gerberweb-node ${GERBER_WEB_SOURCES})
target_include_directories(gerberweb-node PRIVATE toolkit)
target_compile_options(gerberweb-node PRIVATE ${GERBER_WEB_WARNINGS})
target_link_libraries(gerberweb-node PRIVATE gerberfilter)
# node 18 and later have fetch, which this runtime would then use for its own
# file: compile synchronously from the file instead.
target_link_options(gerberweb-node PRIVATE ${GERBER_WEB_LINK} -sENVIRONMENT=node
  -sWASM_ASYNC_COMPILATION=0 -sNODERAWFS=0)
set_target_properties(gerberweb-node PROPERTIES SUFFIX ".cjs")
