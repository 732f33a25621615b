# One static library per module folder, a one-line translation unit per public
# header (so every header is proven to compile alone), and one test program per
# test folder whose cases CTest lists at test time.

set(BRISVALE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wimplicit-fallthrough -Wno-missing-field-initializers)
# g++ 12's -O3 value propagation reports false positives inside the standard
# headers (string copies "overlapping" or "exceeding" impossible sizes, moved-from
# std::expected values "maybe uninitialized"); the debug build, which every test
# runs, keeps these checks.
list(APPEND BRISVALE_WARNINGS
     $<$<CONFIG:Release>:-Wno-restrict -Wno-maybe-uninitialized -Wno-stringop-overread
     -Wno-stringop-overflow -Wno-array-bounds>)
if(BRISVALE_WERROR)
  list(APPEND BRISVALE_WARNINGS -Werror)
endif()

function(brisvale_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${BRISVALE_WARNINGS}>)
endfunction()

# brisvale_module(<name> [DEPS <public libs>...] [PRIVATE_DEPS <libs>...])
# Builds src/<this folder>/*.cpp and detail/*.cpp into bv_<name>. Headers directly in
# the folder are the public surface; each gets a generated translation unit.
function(brisvale_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(NOT sources)
    set(sources "${CMAKE_BINARY_DIR}/empty_module_${name}.cpp")
    file(CONFIGURE OUTPUT "${sources}" CONTENT "// module ${name} has no sources yet\n")
  endif()
  add_library(bv_${name} STATIC ${sources})
  target_include_directories(bv_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(bv_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  brisvale_warnings(bv_${name})

  set(header_tus)
  foreach(h ${headers})
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${h}")
    string(MAKE_C_IDENTIFIER "${rel}" id)
    set(tu "${CMAKE_BINARY_DIR}/header_check/${id}.cpp")
    file(CONFIGURE OUTPUT "${tu}" CONTENT "#include \"${rel}\"\n")
    list(APPEND header_tus "${tu}")
  endforeach()
  if(header_tus)
    add_library(bv_${name}_header_check OBJECT ${header_tus})
    target_link_libraries(bv_${name}_header_check PRIVATE bv_${name})
    brisvale_warnings(bv_${name}_header_check)
  endif()
endfunction()

# brisvale_tests(<name> LIBS <libs>... [LABELS <labels>...] [SOURCES <files>...] [SERIAL])
# Without SOURCES, builds every *_test.cpp of the folder into test_<name>.
# SERIAL: the cases run alone (tests that time a whole X session and its window
# manager, which a fully loaded machine slows past their deadlines).
function(brisvale_tests name)
  cmake_parse_arguments(ARG "SERIAL" "" "LIBS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} bv_test_support GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    BRISVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" BRISVALE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  brisvale_warnings(test_${name})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "${ARG_LABELS}" RUN_SERIAL ${serial})
endfunction()
