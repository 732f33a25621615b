/*
 * Checks how the path of the runtime library is chosen, how a load from that path succeeds or
 * fails, and how the process-wide instance is shared. A FakeEnv stands in for the process
 * environment, so ORT_DYLIB_PATH on the host has no influence on these cases. The path from
 * library_path() goes into Runtime::load(), which makes a new instance for every call, while
 * Runtime::shared() hands back one instance that lives across the tests of a process.
 */
#include "platform/onnx/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/env.h"
#include "core/thread_name.h"
#include "onnx_fixture.h"

namespace platform::onnx {
namespace {

using test_support::TempDir;
using ::testing::HasSubstr;

TEST(onnx_library_path, environment_first_then_installed_copy) {
  struct Case {
    std::string label;
    std::optional<std::string> variable;
    std::string expected;
  };
  const Case cases[] = {
      {"unset", std::nullopt, installed_library_path()},
      {"empty", "", installed_library_path()},
      {"absolute path", "/opt/ort/lib/libonnxruntime.so.1.29.0",
       "/opt/ort/lib/libonnxruntime.so.1.29.0"},
      {"bare file name", "libonnxruntime.so", "libonnxruntime.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core::env::FakeEnv env;
    // Leaving the variable out and setting it to an empty string are separate inputs, and both
    // must fall back to the installed copy. A bare file name must come back as it is, with no
    // folder put in front.
    if (c.variable.has_value()) env.set("ORT_DYLIB_PATH", *c.variable);
    EXPECT_EQ(library_path(env), c.expected);
  }
}

TEST(onnx_library_path, installed_copy_is_a_file) {
  EXPECT_TRUE(std::filesystem::is_regular_file(installed_library_path()))
      << installed_library_path();
}

TEST(onnx_runtime_load, failures_name_the_path_and_the_reason) {
  TempDir dir;
  const std::filesystem::path notes = dir.path() / "libnotes.so";
  // Keep this text longer than 64 bytes, the size of a 64-bit ELF header: glibc reports a shorter
  // file as "file too short", not as the "invalid ELF header" expected below.
  ASSERT_TRUE(test_support::write_text(notes,
                                       "These are notes, not machine code: loading them must "
                                       "fail with the loader's own reason.\n")
                  .has_value());
  // A real shared library that is not the runtime: the helper shipped beside it.
  const std::string helper = (std::filesystem::path(installed_library_path()).parent_path() /
                              "libonnxruntime_providers_shared.so")
                                 .string();

  struct Case {
    std::string label;
    std::string path;
    std::uint32_t api_version;
    std::vector<std::string> expected_parts;
  };
  // The first three reasons are the dynamic loader's own words; the others need a file that loads
  // and is then turned down, for its missing entry point or for the API version.
  const Case cases[] = {
      {"missing file",
       (dir.path() / "absent" / "libonnxruntime.so").string(),
       requested_api_version,
       {"No such file or directory"}},
      {"not a library", notes.string(), requested_api_version, {"invalid ELF header"}},
      {"a folder", dir.path().string(), requested_api_version, {"Is a directory"}},
      {"library without the entry point",
       helper,
       requested_api_version,
       {"not ONNX Runtime", "OrtGetApiBase"}},
      {"API version newer than the library",
       installed_library_path(),
       1000,
       {"does not support C API version 1000"}},
      {"API version zero", installed_library_path(), 0, {"does not support C API version 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const core::env::FakeEnv env{{"ORT_DYLIB_PATH", c.path}};
    const auto runtime =
        Runtime::load(LoadOptions{.library_path = library_path(env), .api_version = c.api_version});
    // Stops here on an unexpected success, since error() may not be read from a result that holds
    // a value.
    ASSERT_FALSE(runtime.has_value());
    EXPECT_THAT(runtime.error(), HasSubstr(c.path));
    for (const std::string& part : c.expected_parts) EXPECT_THAT(runtime.error(), HasSubstr(part));
  }
}

TEST(onnx_runtime_load, separate_instances_are_not_the_shared_one) {
  const auto first = Runtime::load(LoadOptions{.library_path = installed_library_path()});
  const auto second = Runtime::load(LoadOptions{.library_path = installed_library_path()});
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  const auto shared = Runtime::shared(core::env::FakeEnv{});
  ASSERT_TRUE(shared.has_value()) << shared.error();

  // All three results are still held here, so no address can have been reused and different
  // pointers do mean different instances.
  EXPECT_NE(first->get(), second->get());
  EXPECT_NE(first->get(), shared->get());
  EXPECT_EQ((*first)->library_path(), installed_library_path());
  // The pattern must match the whole string: "1.29.0" passes, "1.29.0-dev" does not.
  EXPECT_THAT((*first)->version(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+"));
}

TEST(onnx_runtime_shared, loads_once_and_then_ignores_the_environment) {
  const auto first = Runtime::shared(core::env::FakeEnv{});
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto again = Runtime::shared(core::env::FakeEnv{});
  // Nothing could be loaded from this path, so a success shows that the existing instance was
  // returned.
  const auto broken_env =
      Runtime::shared(core::env::FakeEnv{{"ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so"}});
  ASSERT_TRUE(again.has_value()) << again.error();
  ASSERT_TRUE(broken_env.has_value()) << broken_env.error();
  EXPECT_EQ(again->get(), first->get());
  EXPECT_EQ(broken_env->get(), first->get());
}

TEST(onnx_runtime_shared, concurrent_first_callers_get_one_runtime) {
  constexpr int callers = 8;
  // Both vectors have their full size before any thread starts, and each thread writes just its
  // own index, so no lock is needed.
  std::vector<const Runtime*> seen(callers, nullptr);
  std::vector<std::string> errors(callers);
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i) {
    threads.push_back(core::thread_name::spawn("onnx-load-" + std::to_string(i), [&, i] {
      const auto runtime = Runtime::shared(core::env::FakeEnv{});
      if (runtime.has_value()) {
        seen[static_cast<size_t>(i)] = runtime->get();
      } else {
        errors[static_cast<size_t>(i)] = runtime.error();
      }
    }));
  }
  // Joining makes the writes of the threads visible to the checks below.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < callers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[static_cast<size_t>(i)], "");
    EXPECT_NE(seen[static_cast<size_t>(i)], nullptr);
    EXPECT_EQ(seen[static_cast<size_t>(i)], seen[0]);
  }
}

}  // namespace
}  // namespace platform::onnx
