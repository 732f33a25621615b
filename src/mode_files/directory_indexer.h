// The background indexing of a connected folder. index_directory() starts the
// folder's indexing without waiting; cancel_indexing() asks a running job to
// stop at its next check. Until the folder indexer lands both do nothing: a
// connected folder keeps its "connected" status and its file rows.
// Threads: any; neither blocks.
#pragma once
#include <string_view>

#include "mode_files/app_handle.h"

namespace mode_files::directory_indexer {

void index_directory(const app_handle::AppHandle& app, std::string_view directory_id);
void cancel_indexing(std::string_view directory_id);

}  // namespace mode_files::directory_indexer
