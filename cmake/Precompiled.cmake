# Two precompiled headers shared by every target through REUSE_FROM, so the heavy
# headers are parsed once per build tree instead of once per translation unit:
#   bv_pch       the standard library, fmt, the Boost.Asio coroutine core and
#                core/json.h, for the module libraries and the devserver;
#   bv_test_pch  the same plus GoogleTest and GoogleMock, and the build tree's
#                folders (tests/support/build_paths.h), for the test programs.
# The fuzz targets have a third, built with their instrumentation (cmake/Fuzz.cmake).
#
# A precompiled header is only valid where the macros it sees are defined the same
# way, so a user also takes the usage requirements the header was built with
# (bv_pch_usage, bv_test_pch_usage); its own definitions must not touch these headers.
# Project headers are named in <> so that the generated cmake_pch.hxx holds no path of
# this checkout: a clone in another folder then hits the same compiler cache entries.
#
# A header in the precompiled header costs every unit more than nothing: g++ stores
# the parsed header but not the templates its inline code uses, and instantiates
# those again at the end of each unit. For nlohmann/json.hpp that is about 1.4 s, a
# third of the average module source (most never name it); the sources that include
# it parse it themselves, which is cheaper over the tree.
#
# Left out on purpose: nlohmann/json.hpp (above), Boost.Beast (two translation units
# use it, and their cost is code generation, not parsing) and GTK/WebKit (a handful of gtk/ sources; forcing
# them into every unit would cost more than it saves). The header checks never use
# a precompiled header: they prove each header compiles with nothing before it.

set(brisvale_pch_headers
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <expected> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread>
    <utility> <vector>
    <fmt/format.h>
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
    <boost/asio/use_awaitable.hpp>
    <core/result.h> <core/json.h>)

add_library(bv_pch_usage INTERFACE)
target_link_libraries(bv_pch_usage INTERFACE
  fmt::fmt nlohmann_json::nlohmann_json Boost::headers Threads::Threads)
target_include_directories(bv_pch_usage INTERFACE "${CMAKE_SOURCE_DIR}/src")
# GTK's flags carry -pthread, which defines _REENTRANT: every user compiles with it.
target_compile_options(bv_pch_usage INTERFACE -pthread)

add_library(bv_test_pch_usage INTERFACE)
target_link_libraries(bv_test_pch_usage INTERFACE bv_pch_usage GTest::gmock GTest::gtest)
target_include_directories(bv_test_pch_usage INTERFACE "${CMAKE_SOURCE_DIR}/tests")

# Holders of the two headers: object libraries with one empty source each. Only C++
# sources may use them (no target of ours mixes in C).
set(brisvale_pch_holder "${CMAKE_BINARY_DIR}/pch_holder.cpp")
file(CONFIGURE OUTPUT "${brisvale_pch_holder}" CONTENT "// holds the precompiled header\n")

add_library(bv_pch OBJECT "${brisvale_pch_holder}")
target_link_libraries(bv_pch PRIVATE bv_pch_usage)
target_precompile_headers(bv_pch PRIVATE ${brisvale_pch_headers})
brisvale_warnings(bv_pch)

add_library(bv_test_pch OBJECT "${brisvale_pch_holder}")
target_link_libraries(bv_test_pch PRIVATE bv_test_pch_usage)
target_precompile_headers(bv_test_pch PRIVATE ${brisvale_pch_headers} <gmock/gmock.h> <gtest/gtest.h>
                          <support/build_paths.h>)
brisvale_warnings(bv_test_pch)

# The compile that makes a header must not see the header's previous .gch.
set_target_properties(bv_pch bv_test_pch PROPERTIES CXX_COMPILER_LAUNCHER
  "sh;${CMAKE_SOURCE_DIR}/cmake/fresh_output.sh;${CMAKE_CXX_COMPILER_LAUNCHER}")

# brisvale_use_pch(<target> [TESTS]): compiles <target>'s C++ sources with the shared
# precompiled header (the test one with TESTS).
function(brisvale_use_pch target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  if(ARG_TESTS)
    target_link_libraries(${target} PRIVATE bv_test_pch_usage)
    target_precompile_headers(${target} REUSE_FROM bv_test_pch)
  else()
    target_link_libraries(${target} PRIVATE bv_pch_usage)
    target_precompile_headers(${target} REUSE_FROM bv_pch)
  endif()
endfunction()
