// The checkout and build folders of this build tree, for tests that run its
// programs or read its files (BRISVALE_SOURCE_DIR and BRISVALE_BINARY_DIR name
// them). They are defined in a file written when the tree is configured, so the
// test sources' compile commands hold no path of the checkout and a clone in
// another folder reuses their compiler cache entries.
#pragma once

namespace test_support {

extern const char source_dir[];
extern const char binary_dir[];

}  // namespace test_support
