# The reader and builder built a second time with the scans straight over the
# window left out (GERBER_GENERAL_PATHS_ONLY), each source wrapped in a
# namespace of its own so that both builds link into one test program: the
# equivalence tests compare the two (tests/support/general/general_paths.h).
# Included by the native and the WebAssembly test builds, after the kernels'
# test builds are defined; GERBER_GENERAL_PATHS_WARNINGS gives the warnings.
file(GLOB GENERAL_PATH_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/module/reader/*.cpp ${PROJECT_SOURCE_DIR}/module/builder/*.cpp)
set(GENERAL_PATH_WRAPPERS)
foreach(source ${GENERAL_PATH_SOURCES})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/module ${source})
  string(REPLACE "/" "_" flat ${relative})
  set(wrapper ${CMAKE_BINARY_DIR}/general_paths/${flat})
  file(CONFIGURE OUTPUT ${wrapper} CONTENT
    "#include \"support/general/general_prelude.h\"\nnamespace generalcore {\n#include \"${relative}\"\n}  // namespace generalcore\n" @ONLY)
  list(APPEND GENERAL_PATH_WRAPPERS ${wrapper})
endforeach()
add_library(gerber_general_paths STATIC ${GENERAL_PATH_WRAPPERS}
  ${PROJECT_SOURCE_DIR}/tests/support/general/general_paths.cpp)
target_compile_definitions(gerber_general_paths PRIVATE GERBER_GENERAL_PATHS_ONLY)
target_compile_options(gerber_general_paths PRIVATE ${GERBER_GENERAL_PATHS_WARNINGS})
target_include_directories(gerber_general_paths
  PUBLIC ${PROJECT_SOURCE_DIR}/tests PRIVATE ${PROJECT_SOURCE_DIR}/module)
target_link_libraries(gerber_general_paths PUBLIC sdk pixelcore_testing vectorcore_testing)

# The suites that compare the two.
set(GERBER_GENERAL_PATHS_SUITES test_fast_paths test_step_repeat test_format_dialects)
