// The local files of a dragged text/uri-list.
#include "platform/desktop/detail/uri_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace detail = platform::desktop::detail;
using Paths = std::vector<std::filesystem::path>;

// The host may be empty or localhost in any case, and the path must be absolute. Escapes are
// decoded once: 100%25%2a gives 100%*, not a second round on the new percent sign. An escaped
// slash or NUL is refused, because neither can be part of a file name, and so is a query or
// fragment.
TEST(uri_list, file_uri_path) {
  struct Case {
    std::string_view uri;
    std::optional<std::string_view> path;  // nothing: not a local file
  };
  const Case cases[] = {
      {"file:///home/dev/a.pdf", "/home/dev/a.pdf"},
      {"file://localhost/home/dev/a.pdf", "/home/dev/a.pdf"},
      {"FILE://LocalHost/home/dev/a.pdf", "/home/dev/a.pdf"},
      {"file:/home/dev/a.pdf", "/home/dev/a.pdf"},
      {"file:///", "/"},
      {"file:///home/dev/my%20notes/%C3%A9t%C3%A9.md", "/home/dev/my notes/été.md"},
      {"file:///tmp/100%25%2a", "/tmp/100%*"},
      {"file:///tmp/raw é", "/tmp/raw é"},
      {"file://build-server/home/dev/a.pdf", std::nullopt},  // another machine's
      {"file:///tmp/a%2Fb", std::nullopt},                   // "/" inside a name
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/bad%zz", std::nullopt},
      {"file:///tmp/cut%2", std::nullopt},
      {"file:///tmp/a.pdf#page=2", std::nullopt},
      {"file:///tmp/a.pdf?x=1", std::nullopt},
      {"file:relative/a.pdf", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:", std::nullopt},
      {"https://example.com/a.pdf", std::nullopt},
      {"files:///tmp/a.pdf", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<std::filesystem::path> got = detail::file_uri_path(c.uri);
    // Has to be an ASSERT: the row's path alone decides below whether got is dereferenced.
    ASSERT_EQ(got.has_value(), c.path.has_value());
    if (c.path) {
      // Compares the raw bytes of the path, so a changed spelling of the same path would show.
      EXPECT_EQ(got->native(), *c.path);
    }
  }
}

// A line that isn't a local file is skipped without spoiling the others, so a list may give fewer
// paths than it has lines, or none.
TEST(uri_list, uri_list_paths) {
  struct Case {
    const char* name;
    std::string_view list;
    Paths paths;
  };
  using namespace std::string_view_literals;
  // The NUL row needs the sv suffix, which counts the written NUL; a plain literal would end
  // before it and the row would test nothing new.
  const Case cases[] = {
      {"a file manager's list",
       "file:///home/dev/a.pdf\r\nfile://localhost/home/dev/b%20c.md\r\n",
       {"/home/dev/a.pdf", "/home/dev/b c.md"}},
      {"comments, blank lines and other schemes skipped",
       "# dragged from a browser\r\n\r\nhttps://example.com/x.pdf\r\nfile:///home/dev/a.pdf\r\n"
       "#file:///home/dev/commented.pdf\r\nfile://elsewhere/home/dev/b.pdf\r\n",
       {"/home/dev/a.pdf"}},
      {"bare LF, no final line end, blanks around a URI",
       "file:///home/dev/a.pdf\n  file:///home/dev/b.pdf \t",
       {"/home/dev/a.pdf", "/home/dev/b.pdf"}},
      {"a terminating NUL counted in the data",
       "file:///home/dev/a.pdf\r\n\0"sv,
       {"/home/dev/a.pdf"}},
      {"list order kept, repeats too",
       "file:///z.md\r\nfile:///a.md\r\nfile:///z.md\r\n",
       {"/z.md", "/a.md", "/z.md"}},
      {"empty", "", {}},
      {"only comments", "# nothing\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::uri_list_paths(c.list), c.paths);
  }
}

}  // namespace
