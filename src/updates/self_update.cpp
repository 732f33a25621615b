#include "updates/self_update.h"

namespace updates::self_update {

bool self_update_supported() { return false; }

boost::asio::awaitable<Result<std::optional<std::string>>> prepare_update() {
  co_return error(std::string(unsupported_text));
}

boost::asio::awaitable<Status> apply_update() { co_return error(std::string(unsupported_text)); }

}  // namespace updates::self_update
