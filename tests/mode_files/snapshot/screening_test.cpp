// The path and content screens of folder files bound for a snapshot.
#include "mode_files/snapshot/screening.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ss = mode_files::source_snapshot;

struct PathCase {
  const char* path;
  bool passes;
};

TEST(SnapshotPathScreen, RefusesHiddenKeyAndSecretLookingPaths) {
  const PathCase cases[] = {
      {"src/main.ts", true},
      {"secretary/x.ts", true},     // a folder name only refused when it is exactly a word
      {"server.pem.ts", true},      // the name ends in ".ts"
      {"a/./b.ts", true},           // "." after the first component is no component
      {"a//b.ts", true},            // nor is a repeated separator
      {"./a.ts", false},            // a leading "." is one
      {"src/Tokenizer.ts", false},  // "token" in the name, any case
      {"config/api_private.ts", false},
      {"db/CREDENTIALS.json", false},
      {"my-secret-notes.md", false},
      {"Secrets/readme.md", false},  // a folder named secrets, any case
      {"keys/readme.md", false},
      {"a/credentials/readme.md", false},
      {"a/secret/readme.md", false},
      {"server.pem", false},
      {"TLS.KEY", false},
      {"bundle.p12", false},
      {"bundle.pfx", false},
      {"site.cert", false},
      {"site.crt", true},
      {".env", false},
      {"src/.hidden/x.ts", false},
      {"../outside.ts", false},
      {"/etc/passwd", false},
      {"bad\tname.ts", false},
      {"bad\x7fname.ts", false},
      {"bad\xc2\x85name.ts", false},  // U+0085, a C1 control
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(ss::path_passes_screen(c.path), c.passes) << c.path;
  }
}

struct TextCase {
  std::string text;
  bool secret;
};

TEST(SnapshotContentScreen, FlagsCredentialsByTheirPrefixes) {
  const std::string upper16 = "ABCDEFGHIJ234567";
  const TextCase cases[] = {
      {"plain code", false},
      {"key = AKIA" + upper16, true},
      {"key = AKIA" + upper16.substr(0, 15), false},
      {"key = XAKIA" + upper16, false},  // a letter directly before the prefix
      {"key = 9AKIA" + upper16, false},  // so does a digit
      {"key=_AKIA" + upper16, true},     // "_" does not
      {"AKIA" + upper16, true},          // start of text
      {"AKIA" + upper16.substr(0, 10) + " AKIA" + upper16, true},  // every occurrence is tried
      {"aws_secret_access_key = x", true},
      // Letter case makes no difference, in settings, markers and prefixes.
      {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI", true},
      {"export Aws_Secret_Access_Key=x", true},
      {"-----begin rsa private key-----", true},
      {"SK_LIVE_x", true},
      {"Rk_Live_x", true},
      {"GITHUB_PAT_x", true},
      {"key = akia" + upper16, true},
      {"key = xakia" + upper16, false},
      {"SK-" + std::string(20, 'A'), true},
      {"GHP_" + std::string(30, 'x'), true},
      {"XOXB-1234567890", true},
      {"aiza" + std::string(30, 'q'), true},
      {"aws secret access key", false},
      {"-----BEGIN RSA PRIVATE KEY-----\nMII", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
      {"the words private key in prose", false},
      {"stripe sk_live_x", true},
      {"stripe rk_live_x", true},
      {"github_pat_x", true},
      {"sk-" + std::string(20, 'a'), true},
      {"sk-" + std::string(19, 'a'), false},
      {"ask-" + std::string(20, 'a'), false},
      {"ghp_" + std::string(30, 'x'), true},
      {"ghp_" + std::string(29, 'x') + " tail", false},
      {"gho_" + std::string(30, '-'), true},
      {"xoxb-1234567890", true},
      {"xoxp-123456789", false},
      {"AIza" + std::string(30, 'Q'), true},
      {"AIza" + std::string(29, 'Q') + ".", false},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ss::looks_like_secret(c.text), c.secret) << c.text;
  }
}

TEST(SnapshotContentScreen, DocumentExtensionsAreExactAndLowerCase) {
  for (const char* ext : {"pdf", "csv", "docx", "xlsx", "pptx"}) {
    EXPECT_TRUE(ss::is_document_ext(ext)) << ext;
  }
  for (const char* ext : {"PDF", "doc", "md", "", ".pdf", "pdfx"}) {
    EXPECT_FALSE(ss::is_document_ext(ext)) << ext;
  }
}

}  // namespace
