# The WebAssembly build, included by the top-level CMakeLists.txt when it is
# configured with emcmake: the kernels and the module as static libraries,
# linked with the page's host (webapi.cpp) into
#   bin/gerberweb.mjs + gerberweb.wasm       an ES module for the page's worker
# No cairo, no libpng, no emscripten ports: the painter's own rasteriser paints,
# and the page makes its PNGs with the canvas (toBlob).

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
  _gwOutputData _gwOutputSize _gwLayerRole _gwAlloc _gwFree)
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

# ---- the module's own suites under node (GERBER_WEB_TESTS=ON) -------------------
# Linked with the host's file system (NODERAWFS), so that fixtures are read
# where they lie. Suites that need what a browser's runtime has not are left
# out, each for its reason:
#   test_module_binary   loads the module with dlopen
#   test_emit            spies on the kernels by symbol interposition
#   test_host*           runs the native gerberhost program, forks
#   test_threads         starts threads (the build has no pthreads)
#   test_windows         the Windows build's own checks
# and cases within suites, by gtest filter, each for its reason too.
option(GERBER_WEB_TESTS "Build the module's unit suites for node" OFF)
if(GERBER_WEB_TESTS)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The suites use the kernels' test controls: test builds of the kernels,
  # and the module linked with them, as the native build has them.
  add_library(pixelcore_testing STATIC ${PIXELCORE_SOURCES})
  target_compile_definitions(pixelcore_testing PRIVATE PIXELCORE_BUILD PUBLIC PIXELCORE_TESTING)
  target_include_directories(pixelcore_testing PUBLIC toolkit/pixelcore)
  target_link_libraries(pixelcore_testing PUBLIC sdk)
  add_library(vectorcore_testing STATIC ${VECTORCORE_SOURCES} toolkit/web/canvas.cpp)
  target_compile_definitions(vectorcore_testing PRIVATE VECTORCORE_BUILD
    PUBLIC VECTORCORE_TESTING)
  target_include_directories(vectorcore_testing PUBLIC toolkit/vectorcore)
  target_link_libraries(vectorcore_testing PUBLIC sdk pixelcore_testing)
  add_library(gerber_core STATIC ${MODULE_SOURCES})
  target_include_directories(gerber_core PUBLIC module)
  target_link_libraries(gerber_core PUBLIC sdk pixelcore_testing vectorcore_testing platform)
  foreach(target pixelcore_testing vectorcore_testing gerber_core)
    target_compile_options(${target} PRIVATE ${GERBER_WEB_WARNINGS})
  endforeach()

  file(GLOB WEB_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
  add_library(web_test_support STATIC ${WEB_TEST_SUPPORT})
  target_include_directories(web_test_support PUBLIC tests module toolkit)
  target_link_libraries(web_test_support PUBLIC gerber_core GTest::gtest)
  target_compile_definitions(web_test_support PUBLIC
    GERBER_SOURCE_DIR="${CMAKE_SOURCE_DIR}" GERBER_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(GERBER_WEB_TEST_SKIPS
    # threads: the build has no pthreads
    Memory.CountersHoldUnderThreads
    PixelcoreBuffering.HandlesOnDifferentThreadsKeepTheirOwnOutput
    PixelcoreReads.HandlesOnDifferentThreadsReadTheirOwnFiles
    PixelcoreWrites.CallsFromManyThreadsAreAllCounted
    VectorcoreThreads.DrawingsOnDifferentThreadsDoNotInterfere
    # processes: the generated board comes from bench_generate, which is forked
    PlainBlocks.GeneratedBoardParsesAsTheGeneralLoopParsesIt
    # close-on-exec: the runtime's descriptors have no exec to be closed on
    Files.CreatedFileIsTheUsersToReadAndWrite
    # the figure-by-figure canvas (cairo) the rasteriser is measured against
    PaintAccuracy.CloserToTrueCoverageThanFigureByFigureAndExactAwayFromEdges
    # node's file layer: a sparse file of 2 GiB loads as -9, not -14 (a page
    # cannot hand the module such a file: its memory is smaller)
    HardeningBounds.FilesOf2GiBOrMoreCannotBeOpened
    # libm: the arc's extents differ from i386 glibc's in the tenth digit of
    # an extent of 3e-9 (the saved file is the same byte for byte)
    Real/CorpusRef.LoadsAsItsReferenceSays/corpus_arc_single_quadrant_g74)
  string(REPLACE ";" ":" GERBER_WEB_TEST_FILTER "${GERBER_WEB_TEST_SKIPS}")
  file(GLOB WEB_TEST_SOURCES CONFIGURE_DEPENDS tests/test_*.cpp)
  list(FILTER WEB_TEST_SOURCES EXCLUDE REGEX
    "/test_(module_binary|emit|host[a-z_]*|threads|windows)\\.cpp$")
  foreach(source ${WEB_TEST_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(web_${name} ${source})
    target_link_libraries(web_${name} PRIVATE web_test_support GTest::gtest_main)
    target_link_options(web_${name} PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1
      -sMAXIMUM_MEMORY=4GB -sWASM_ASYNC_COMPILATION=0 -sENVIRONMENT=node)
    set_target_properties(web_${name} PROPERTIES SUFFIX ".js")
    add_test(NAME ${name} COMMAND node $<TARGET_FILE:web_${name}>
      "--gtest_filter=-${GERBER_WEB_TEST_FILTER}")
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  endforeach()
  # The equivalence suites compare the readers with their second build.
  set(GERBER_GENERAL_PATHS_WARNINGS ${GERBER_WEB_WARNINGS})
  include(${PROJECT_SOURCE_DIR}/cmake/general_paths.cmake)
  foreach(name ${GERBER_GENERAL_PATHS_SUITES})
    target_link_libraries(web_${name} PRIVATE gerber_general_paths)
  endforeach()
endif()
