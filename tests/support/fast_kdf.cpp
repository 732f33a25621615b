#include "support/fast_kdf.h"

#include "db/user_db/connection.h"

namespace test_support {
namespace {

// Set before main(), so before any case opens a database.
[[maybe_unused]] const bool lowered = [] {
  db::user_db::connection::set_kdf_iterations_for_tests(fast_kdf_iterations);
  return true;
}();

}  // namespace

RealKdf::RealKdf() { db::user_db::connection::set_kdf_iterations_for_tests(256'000); }

RealKdf::~RealKdf() { db::user_db::connection::set_kdf_iterations_for_tests(fast_kdf_iterations); }

}  // namespace test_support
