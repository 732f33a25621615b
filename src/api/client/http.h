// The process-wide HTTP clients of the AI requests, each created at its first
// use and kept for the life of the process:
//   api_http_client()     60 s per request in total, 8 idle connections: context
//                         compaction and clip transcription
//   chat_http_client()    streaming, no total or connect limit (a reply lasts as
//                         long as the peer keeps it open), 8 idle connections: the
//                         chat stream, agent steps and meeting feedback, which set
//                         their own limits per request
//   health_http_client()  5 s per request in total: the back-end health check
// A client that cannot be built is the creation error's text for every caller.
//
// Threads: any; the clients are shared and safe to use from many tasks at once.
#pragma once
#include <memory>

#include "core/http_client.h"
#include "core/http_stream.h"
#include "core/result.h"

namespace api::client::http {

const Result<std::shared_ptr<core::http_client::Client>>& api_http_client();
const Result<std::shared_ptr<core::http_stream::StreamClient>>& chat_http_client();
const Result<std::shared_ptr<core::http_client::Client>>& health_http_client();

}  // namespace api::client::http
