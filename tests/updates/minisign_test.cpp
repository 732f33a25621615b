// Minisign verification against key pairs and signatures made by the minisign
// program itself: both signature forms verify, and every way of being wrong
// (the data, the key, the trusted comment, the texts themselves) is refused
// with its own text.
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "support/files.h"
#include "updates/release_signing.h"
#include "updates/updater.h"

namespace {

using update_test::base64;
using update_test::Form;
using update_test::SigningKey;
using update_test::text_of;
namespace minisign = updates::minisign;

// Made on first use and shared by all tests here. It is held through a pointer that is never
// deleted, so no destructor runs at program exit.
const SigningKey& key() {
  static const SigningKey* made = new SigningKey();
  return *made;
}

// A second, independent pair, for the cases where a signature or a key must come from somebody
// else.
const SigningKey& other_key() {
  static const SigningKey* made = new SigningKey();
  return *made;
}

// The file's lines, each without its line feed.
std::vector<std::string> lines(const std::string& file) { return test_support::split_lines(file); }

// The reverse of lines(): it puts a line feed after every line, the last one included, so a file
// can be split, altered in one line and put together again.
std::string joined(const std::vector<std::string>& file_lines) {
  std::string file;
  for (const std::string& line : file_lines) file += line + "\n";
  return file;
}

TEST(minisign, both_signature_forms_of_minisign_verify) {
  // The explicit length keeps the NUL in the middle, where a plain C string would end. The literal
  // has 24 characters, so 25 takes in its terminating NUL too.
  const std::string archive = std::string("release archive \0\xff bytes", 25);
  for (const Form form : {Form::prehashed, Form::legacy}) {
    SCOPED_TRACE(form == Form::legacy ? "legacy" : "prehashed");
    const std::string signature = key().signature_file(archive, form);
    const Result<minisign::Signature> read = minisign::read_signature(signature);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->algorithm,
              form == Form::legacy ? minisign::Algorithm::legacy : minisign::Algorithm::prehashed);
    // verify_encoded takes the key and the signature as base64 of the whole file text, while
    // read_signature above took the file text itself. The empty archive is signed and verified as
    // well, since no data at all is still valid input.
    EXPECT_EQ(text_of(minisign::verify_encoded(archive, key().public_key(), base64(signature))),
              "ok");
    EXPECT_EQ(text_of(minisign::verify_encoded("", key().public_key(), key().sign("", form))),
              "ok");
  }
}

TEST(minisign, the_key_id_is_the_one_minisign_names) {
  const std::string file = key().public_key_file();
  const Result<minisign::PublicKey> read = minisign::read_public_key(file);
  ASSERT_TRUE(read.has_value()) << read.error();
  // "untrusted comment: minisign public key 6AF9166ED5FFA85A"
  const std::string comment = lines(file).at(0);
  // The id is the last word of the key file's comment line, so what follows the last space must
  // equal the id decoded from the key bytes.
  EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), minisign::key_id_text(read->key_id));
}

TEST(minisign, a_key_id_reads_as_a_little_endian_number_without_leading_zeros) {
  struct Case {
    minisign::KeyId id;
    std::string_view text;
  };
  // The last byte is the most significant: 5A A8 ... F9 6A reads as 6AF9...A85A. In the second
  // case the top byte is 0B, and its leading zero is dropped, which leaves 15 digits. An id of all
  // zeros still gives one digit, "0".
  const Case cases[] = {
      {{0x5A, 0xA8, 0xFF, 0xD5, 0x6E, 0x16, 0xF9, 0x6A}, "6AF9166ED5FFA85A"},
      {{0xA9, 0x46, 0xD7, 0xC5, 0x63, 0x1F, 0x2A, 0x0B}, "B2A1F63C5D746A9"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(minisign::key_id_text(c.id), c.text);
}

TEST(minisign, texts_in_other_shapes_minisign_accepts_still_verify) {
  const std::string archive = "archive";
  const std::string signature = key().signature_file(archive);
  std::string crlf;
  // split_lines has removed the line feeds, so each line gets a CR LF in their place.
  for (const std::string& line : lines(signature)) crlf += line + "\r\n";
  const std::string key_line = lines(key().public_key_file()).at(1);
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
  };
  const Case cases[] = {
      {"white space around the base64", " \n" + key().public_key() + "\n\t",
       "  " + base64(signature) + " "},
      {"the key line alone", base64(key_line), base64(signature)},
      {"CR LF line ends", base64(key().public_key_file()), base64(crlf)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(minisign::verify_encoded(archive, c.key, c.signature)), "ok");
  }
}

TEST(minisign, wrong_data_keys_and_comments_fail_the_check) {
  const std::string archive = "the archive as it was signed";
  const std::string signature = key().signature_file(archive);

  // The second key's bytes under the first key's id.
  std::vector<std::string> borrowed = lines(key().public_key_file());
  // The decoded key line is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  // Copying from offset 10 on swaps only the last 32, so the id still matches the signature and
  // the check has to fail on the signature itself.
  auto own = core::encoding::base64_decode(borrowed[1]);
  auto foreign = core::encoding::base64_decode(lines(other_key().public_key_file())[1]);
  ASSERT_TRUE(own.has_value() && foreign.has_value());
  std::copy(foreign->begin() + 10, foreign->end(), own->begin() + 10);
  borrowed[1] = core::encoding::base64_encode(*own);

  std::vector<std::string> recommented = lines(signature);
  recommented[2] = "trusted comment: timestamp:0\tfile:other";

  // Gives the id as the failure text prints it, so the expected message can be built from
  // whichever keys are in use.
  const auto key_id_of = [](const SigningKey& k) {
    return minisign::key_id_text(minisign::read_public_key(k.public_key_file())->key_id);
  };
  struct Case {
    const char* name;
    std::string data;
    std::string key;
    std::string signature;
    std::string failure;
  };
  // A key with a different id is refused with both ids named, before the signature is compared.
  // With the id borrowed, that early answer is not available and the mismatch with the data is
  // reported instead.
  const Case cases[] = {
      {"one byte changed", "the archive as it was signeD", key().public_key(), base64(signature),
       "signature check failed: the signature does not match the data"},
      {"one byte more", archive + "\n", key().public_key(), base64(signature),
       "signature check failed: the signature does not match the data"},
      {"legacy signature, data changed", "x", key().public_key(), key().sign("y", Form::legacy),
       "signature check failed: the signature does not match the data"},
      {"another key", archive, other_key().public_key(), base64(signature),
       "signature check failed: the signature was made with key " + key_id_of(key()) +
           ", not with the trusted key " + key_id_of(other_key())},
      {"another key under the same id", archive, base64(joined(borrowed)), base64(signature),
       "signature check failed: the signature does not match the data"},
      {"trusted comment changed", archive, key().public_key(), base64(joined(recommented)),
       "signature check failed: the trusted comment's signature does not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_of(minisign::verify_encoded(c.data, c.key, c.signature)), c.failure);
  }
}

TEST(minisign, malformed_texts_are_refused_with_what_is_wrong) {
  const std::string archive = "archive";
  const std::string signature_file = key().signature_file(archive);
  const std::string signature = base64(signature_file);
  const std::vector<std::string> sig_lines = lines(signature_file);
  // Works on a fresh copy each time, so every case differs from the good signature file in exactly
  // one line: 0 the untrusted comment, 1 the signature, 2 the trusted comment, 3 the global
  // signature.
  const auto with_line = [&](std::size_t index, std::string line) {
    std::vector<std::string> changed = sig_lines;
    changed[index] = std::move(line);
    return base64(joined(changed));
  };
  // A signature line whose algorithm is neither "Ed" nor "ED".
  auto sig_bytes = core::encoding::base64_decode(sig_lines[1]);
  // The algorithm is the first two bytes of the decoded line, so changing byte 1 leaves the length
  // of 74 intact and only the algorithm can be refused.
  ASSERT_TRUE(sig_bytes.has_value());
  (*sig_bytes)[1] = 'x';
  const std::string odd_algorithm = core::encoding::base64_encode(*sig_bytes);

  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string failure;  // a prefix: the decoder's own words follow some
  };
  const Case cases[] = {
      {"key not base64", "RWR!", signature, "bad base64: "},
      {"key not UTF-8", base64("untrusted comment: \xff\n"), signature,
       "bad utf-8: invalid UTF-8 sequence at byte 19"},
      {"key file empty", base64(""), signature, "bad public key: no key line"},
      {"key line not base64", base64("untrusted comment: x\nnot base64\n"), signature,
       "bad public key: the key line is not base64: "},
      {"a signature as the key", signature, signature,
       "bad public key: the key line holds 74 bytes, not 42"},
      {"signature not base64", key().public_key(), "%%%%", "bad base64: "},
      {"signature not UTF-8", key().public_key(), base64("\xc3("), "bad utf-8: "},
      {"the key as the signature", key().public_key(), key().public_key(),
       "bad signature: the signature line holds 42 bytes, not 74"},
      {"no untrusted comment", key().public_key(), with_line(0, "comment: x"),
       "bad signature: the first line is not an untrusted comment"},
      {"other algorithm", key().public_key(), with_line(1, odd_algorithm),
       "bad signature: unsupported signature algorithm"},
      {"signature line short", key().public_key(), with_line(1, sig_lines[1].substr(0, 40)),
       "bad signature: the signature line holds 30 bytes, not 74"},
      {"no trusted comment", key().public_key(), with_line(2, "untrusted comment: x"),
       "bad signature: no trusted comment line"},
      {"global signature broken", key().public_key(), with_line(3, "AAAA"),
       "bad signature: the global signature line holds 3 bytes, not 64"},
      {"empty texts", "", "", "bad public key: no key line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status checked = minisign::verify_encoded(archive, c.key, c.signature);
    // The error may only be read from a failed result, so a text that verifies by mistake ends the
    // test here.
    ASSERT_FALSE(checked.has_value());
    EXPECT_TRUE(checked.error().starts_with(c.failure)) << checked.error();
  }
}

TEST(release_signature, the_trusted_comment_names_the_signed_versions) {
  struct Case {
    std::string_view comment;
    std::vector<std::string> versions;
  };
  // Words are separated by tabs or spaces, and a run of two spaces yields no empty word. A word
  // counts only if it begins with "version:" in lower case, so "oldversion:" and "Version:" are
  // passed over, as is a version inside a file name. "version:" with nothing after it still gives
  // one entry, an empty one, which differs from naming no version.
  const Case cases[] = {
      {"version:1.2.0", {"1.2.0"}},
      {"timestamp:1767225600\tfile:Brisvale_1.2.0.app.tar.gz\tversion:1.2.0", {"1.2.0"}},
      {"file:a version:1.2.0  version:1.0.0", {"1.2.0", "1.0.0"}},
      {"version:", {""}},
      {"timestamp:1767225600\tfile:Brisvale_1.2.0.app.tar.gz", {}},
      {"oldversion:1.2.0 Version:1.2.0", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_EQ(updates::updater::signed_versions(c.comment), c.versions);
  }
}

TEST(release_signature, only_an_archive_signed_for_the_release_s_version_verifies) {
  const std::string archive = "release archive of 1.2.0";
  struct Case {
    const char* name;
    std::string signature;
    std::string expected;
  };
  // A valid signature is not enough: at least one version must be named, and every named one must
  // equal "1.2.0" as text. That is why "1.2.0+7" is refused, and why a comment naming 1.2.0 and
  // then 1.0.0 fails on the second.
  const Case cases[] = {
      {"signed for 1.2.0", key().sign_release(archive, "1.2.0"), "ok"},
      {"legacy form, signed for 1.2.0", key().sign_release(archive, "1.2.0", Form::legacy), "ok"},
      {"minisign's own comment", key().sign(archive),
       "signature check failed: the signature names no version"},
      // A validly signed older build offered as a newer one.
      {"signed for 1.0.0", key().sign_release(archive, "1.0.0"),
       "signature check failed: the signature is for version 1.0.0, not 1.2.0"},
      {"build metadata differs", key().sign_release(archive, "1.2.0+7"),
       "signature check failed: the signature is for version 1.2.0+7, not 1.2.0"},
      {"a second version named",
       base64(key().signature_file(archive, Form::prehashed, "version:1.2.0 version:1.0.0")),
       "signature check failed: the signature is for version 1.0.0, not 1.2.0"},
      {"signed for 1.2.0 by another key", other_key().sign_release(archive, "1.2.0"),
       "signature check failed: the signature was made with key "},
      {"another archive signed for 1.2.0", key().sign_release("other bytes", "1.2.0"),
       "signature check failed: the signature does not match the data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = text_of(
        updates::updater::verify_release(archive, key().public_key(), c.signature, "1.2.0"));
    // An expected text that ends in a space is a prefix. It is used where key ids follow in the
    // message; all other texts must match in full.
    if (c.expected.ends_with(' ')) {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

}  // namespace
