// The store's product page: a listing whose product id comes from the
// environment (MS_STORE_PRODUCT_ID, read in every build), opened with the
// desktop's opener, and the question whether the store has an update, which is
// always answered no. No desktop here handles the store's link scheme, so the
// listing opens only where the user installed a handler for it. Nothing is
// logged.
//
// Threads: open_store_listing on the main thread (synchronous; blocks only while
// the opener starts its helper); check_store_update on the async runtime.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "ipc/command.h"

namespace updates::store {

inline constexpr std::string_view product_id_variable = "MS_STORE_PRODUCT_ID";

// The store's product-page link for `product_id` (percent-encoded into the
// query key "ProductId").
std::string listing_url(std::string_view product_id);

// open_store_listing with the product id from `env`: fails with
// "MS_STORE_PRODUCT_ID is not set (.env or build env)" when it is unset, not
// UTF-8 or blank, or "Failed to open Store listing: {opener's error}".
Status open_listing(const core::env::Env& env);

// open_store_listing: open_listing() with the process's environment.
Status open_store_listing();

// check_store_update: false, whichever window asks.
boost::asio::awaitable<bool> check_store_update(ipc::CallingWindow caller);

}  // namespace updates::store
