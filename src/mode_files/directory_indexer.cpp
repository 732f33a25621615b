#include "mode_files/directory_indexer.h"

namespace mode_files::directory_indexer {

void index_directory(const app_handle::AppHandle& /*app*/, std::string_view /*directory_id*/) {}

void cancel_indexing(std::string_view /*directory_id*/) {}

}  // namespace mode_files::directory_indexer
