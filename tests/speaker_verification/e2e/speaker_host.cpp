// The back end of the speaker end-to-end test (run.mjs drives it): the shared
// transport host with the application's own table. The signed-in user is fixed,
// the database lives under the test's XDG folders, and the speaker model is a
// stand-in written with the onnx package.
//
//   speaker_e2e_host <folder of the built test page>
#include <iostream>

#include "speaker_verification/embedding.h"
#include "speaker_verification/standin_models.h"
#include "support/e2e/transport_host.h"
#include "support/files.h"

int main(int argc, char** argv) {
  const auto page = e2e_host::page_folder_argument(argc, argv, "speaker_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  test_support::TempDir models("bv-speaker-e2e");
  const auto model = sv_test::make_standin(models, sv_test::Standin::embs);
  if (auto loaded = speaker_verification::embedding::process_embedding().init(model.string());
      !loaded.has_value()) {
    std::cerr << "speaker_e2e_host: " << loaded.error() << '\n';
    return 1;
  }
  return e2e_host::serve({.name = "speaker_e2e_host",
                          .page_folder = *page,
                          .before_serving = {},
                          .make_handler = {},
                          .on_line = {},
                          .on_input_closed = {}});
}
