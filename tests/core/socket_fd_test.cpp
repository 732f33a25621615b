/*
 * Checks that stream sockets, both opened and accepted, carry the close-on-exec and non-blocking
 * flags, and that descriptors made elsewhere can be given close-on-exec afterwards. The first test
 * takes a Unix socket through bind, listen, connect and accept; the second compares descriptors
 * opened before and after a snapshot.
 */
#include "core/socket_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

bool is_non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(socket_fd, sockets_and_accepted_connections_are_close_on_exec_and_non_blocking) {
  const test_support::TempDir dir("bv-socket-fd");
  const std::string path = (dir.path() / "s").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is left out of the copy, so the path stays
  // null-terminated.
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);

  auto listener = core::socket_fd::open_stream(AF_UNIX);
  ASSERT_TRUE(listener.has_value()) << listener.error().message();
  EXPECT_TRUE(core::socket_fd::is_close_on_exec(listener->get()));
  EXPECT_TRUE(is_non_blocking(listener->get()));
  ASSERT_EQ(::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  ASSERT_EQ(::listen(listener->get(), 4), 0);

  // Nobody waits yet: the non-blocking accept says so at once.
  auto none = core::socket_fd::accept(listener->get());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().value(), EAGAIN);

  auto client = core::socket_fd::open_stream(AF_UNIX);
  ASSERT_TRUE(client.has_value());
  // A Unix stream connect completes once it is queued in the backlog, so one thread can connect
  // first and accept afterwards.
  ASSERT_EQ(::connect(client->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  auto accepted = core::socket_fd::accept(listener->get());
  ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
  // On Linux an accepted socket does not inherit these flags from its listener, so they have to be
  // set for each connection.
  EXPECT_TRUE(core::socket_fd::is_close_on_exec(accepted->get()));
  EXPECT_TRUE(is_non_blocking(accepted->get()));

  // A descriptor that is no listener.
  auto refused = core::socket_fd::accept(accepted->get());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().value(), EINVAL);
  // An invalid descriptor reads as false, not as an error.
  EXPECT_FALSE(core::socket_fd::is_close_on_exec(-1));
}

TEST(socket_fd, descriptors_opened_since_a_snapshot_are_made_close_on_exec) {
  int kept[2];
  ASSERT_EQ(::pipe(kept), 0);  // open before the snapshot: left alone
  const std::vector<int> before = core::socket_fd::open_descriptors();
  // The snapshot must be in order for the binary search below to be valid.
  EXPECT_TRUE(std::ranges::is_sorted(before));
  EXPECT_TRUE(std::ranges::binary_search(before, kept[0]));
  int made[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, made), 0);  // as a library would
  EXPECT_FALSE(core::socket_fd::is_close_on_exec(made[0]));
  core::socket_fd::close_on_exec_since(before);
  EXPECT_TRUE(core::socket_fd::is_close_on_exec(made[0]));
  EXPECT_TRUE(core::socket_fd::is_close_on_exec(made[1]));
  // `pipe` sets no close-on-exec flag, so a wrongly touched older descriptor would show here.
  EXPECT_FALSE(core::socket_fd::is_close_on_exec(kept[0]));
  for (const int fd : {kept[0], kept[1], made[0], made[1]}) ::close(fd);
}

}  // namespace
