// The back end of the retrieval end-to-end test (run.mjs drives it): the shared
// transport host with the application's own table. The signed-in user is fixed,
// the database lives under the test's XDG folders and holds one meeting card
// ("e2e-meeting", titled "Quarterly planning") for the meeting search.
//
//   rag_e2e_host <folder of the built test page>
#include <iostream>

#include "db/user_db/connection.h"
#include "support/e2e/transport_host.h"

int main(int argc, char** argv) {
  const auto page = e2e_host::page_folder_argument(argc, argv, "rag_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  // The user's database exists before any store opens it, as after a sign-in,
  // with the meeting's card.
  auto opened = db::user_db::connection::prepare_and_open();
  if (!opened.has_value()) {
    std::cerr << "rag_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  if (Status card = opened->connection.exec(
          "INSERT INTO conversations(id, title, created_at, updated_at, meeting_id) VALUES "
          "('card-1', 'Quarterly planning', 1, 1700000000000, 'e2e-meeting')");
      !card.has_value()) {
    std::cerr << "rag_e2e_host: " << card.error() << '\n';
    return 1;
  }
  return e2e_host::serve({.name = "rag_e2e_host",
                          .page_folder = *page,
                          .before_serving = {},
                          .make_handler = {},
                          .on_line = {},
                          .on_input_closed = {}});
}
