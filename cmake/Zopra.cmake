include(GoogleTest)
include(CheckLinkerFlag)
check_linker_flag(CXX LINKER:-z,pack-relative-relocs ZOPRA_HAVE_PACKED_RELOCS)

# zopra_quick_start(TARGET): a program started once per file (tag mode, the
# decoder adapter), whose start must cost little. The shared C++ runtime
# would be most of such a run's time; a library that is not used would be
# mapped and searched on every start; packed relative relocations let the
# loader go through a few hundred bytes instead of thousands of entries.
function(zopra_quick_start target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed)
  if(ZOPRA_HAVE_PACKED_RELOCS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

# zopra_library(NAME SOURCES... DEPENDS libs...)
function(zopra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# zopra_test(NAME SOURCES... DEPENDS libs...): one GoogleTest program whose
# cases CTest runs one by one.
function(zopra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZOPRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZOPRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
