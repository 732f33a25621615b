// Wiring mode files into the retrieval store at start-up: the mode-file tables
// join every opening of the store; a reset stops the folder watchers and
// empties the snapshot cache (announcing the modes it held); and once init_rag
// has opened the store, the re-parse sweep starts, the rows that removed folder
// files left behind are forgotten, and the folder watchers start, in that order.
// Call once, from start-up, with the application's desktop.
#pragma once
#include <memory>

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mode_files::startup {

void install(const std::shared_ptr<platform::desktop::Desktop>& desktop);

}  // namespace mode_files::startup
