// Release signing for the self-update tests, done by the real minisign program:
// a fresh key pair (without a password) per SigningKey, and signature files in
// the prehashed or the legacy form, with minisign's own trusted comment or one
// that names the release's version. Texts are handed around as the self-update
// expects them: the base64 of the whole key or signature file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "support/files.h"

namespace update_test {

enum class Form { prehashed, legacy };

class SigningKey {
 public:
  // Runs "minisign -G"; fails the test when it cannot.
  SigningKey();

  // The public key file and its base64.
  std::string public_key_file() const;
  std::string public_key() const;
  // The signature file minisign writes for `bytes`, and its base64.
  std::string signature_file(std::string_view bytes, Form form = Form::prehashed,
                             std::string_view trusted_comment = {}) const;
  std::string sign(std::string_view bytes, Form form = Form::prehashed) const;
  // The base64 of a release's signature, as the update feed's releases are
  // signed: the trusted comment names the file and `version`.
  std::string sign_release(std::string_view bytes, std::string_view version,
                           Form form = Form::prehashed) const;

 private:
  test_support::TempDir dir_{"minisign-key"};
  mutable int signed_ = 0;
};

// "ok" or the error's text, so that a failed comparison shows the text.
std::string text_of(const Status& status);

// The base64 of `text`.
std::string base64(std::string_view text);

// Runs `program` with `args`; its standard output, or a test failure and "".
std::string run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace update_test
