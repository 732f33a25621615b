/*
 * Makes real minisign keys and signatures by starting the minisign program through run_program,
 * which turns a failed start or an unsuccessful exit into a test failure and an empty string. A
 * SigningKey creates its key pair in its own temporary folder when it is constructed, and signing
 * later reads key.sec from that folder. signature_file does the signing and returns the file's
 * text; sign and sign_release add the base64 and differ in the trusted comment they pass on.
 */
#include "updates/release_signing.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/child_process.h"
#include "core/encoding.h"

namespace update_test {

std::string text_of(const Status& status) { return status.has_value() ? "ok" : status.error(); }

std::string base64(std::string_view text) { return core::encoding::base64_encode(text); }

std::string run_program(const std::string& program, const std::vector<std::string>& args) {
  const core::child_process::Command command{
      .program = program, .args = args, .env = std::nullopt, .working_dir = std::nullopt};
  auto ran = core::child_process::run(command);
  if (!ran.has_value()) {
    ADD_FAILURE() << program << " cannot start: " << ran.error().text;
    return {};
  }
  if (!ran->exit.success()) {
    ADD_FAILURE() << program << " ended with " << ran->exit.text() << ": " << ran->err;
    return {};
  }
  return ran->out;
}

SigningKey::SigningKey() {
  // -W leaves the secret key without a password, so later signing needs no prompt.
  run_program("minisign", {"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s",
                           (dir_.path() / "key.sec").string()});
}

std::string SigningKey::public_key_file() const {
  return test_support::read_file(dir_.path() / "key.pub");
}

std::string SigningKey::public_key() const { return base64(public_key_file()); }

std::string SigningKey::signature_file(std::string_view bytes, Form form,
                                       std::string_view trusted_comment) const {
  // The counter gives each call its own data file (data-1, data-2, ...), so signatures made with
  // one key do not overwrite each other. It is mutable because signing is const.
  const std::filesystem::path data = dir_.path() / ("data-" + std::to_string(++signed_));
  test_support::write_file(data, bytes);
  std::vector<std::string> args{"-S",          "-s", (dir_.path() / "key.sec").string(), "-m",
                                data.string(), "-x", data.string() + ".minisig"};
  if (form == Form::legacy) args.emplace_back("-l");
  if (!trusted_comment.empty()) {
    args.emplace_back("-t");
    args.emplace_back(trusted_comment);
  }
  run_program("minisign", args);
  return test_support::read_file(data.string() + ".minisig");
}

std::string SigningKey::sign(std::string_view bytes, Form form) const {
  return base64(signature_file(bytes, form));
}

std::string SigningKey::sign_release(std::string_view bytes, std::string_view version,
                                     Form form) const {
  // For version 1.2.0 the comment has two fields split by a tab: the archive name ending in
  // _1.2.0.app.tar.gz, then version:1.2.0.
  const std::string comment =
      "file:Brisvale_" + std::string(version) + ".app.tar.gz\tversion:" + std::string(version);
  return base64(signature_file(bytes, form, comment));
}

}  // namespace update_test
