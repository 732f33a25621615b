// The pure rules of retrieval: grep terms and their written forms, the
// utterance classifier, the admission filter, the full-text sanitiser, the
// like-escaping and previews.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text_case.h"
#include "rag/classify.h"
#include "rag/filter.h"
#include "rag/function_words.h"
#include "rag/grep.h"
#include "rag/grep_terms.h"
#include "rag/preview.h"
#include "rag/vec_storage.h"

namespace {

using Terms = std::vector<std::string>;

// A word followed by a number becomes one lower-cased, hyphenated term, so "sprint 12 retro" gives
// sprint-12 and drops retro. Plain words such as release, slide or menus come out just in the rows
// that hold find, searching or a quoted phrase; a bare question about the roadmap gives none.
TEST(RagGrepTerms, ExtractsLiteralTermsByTheRules) {
  struct Case {
    std::string question;
    Terms terms;
  };
  // The lists are compared in order. Q3-2024 named twice is kept once, and of the nine candidates
  // in the last row the first eight stay, so i9j is missing.
  const Case cases[] = {
      {"sprint 12 retro", {"sprint-12"}},
      {"version 2024", {"version-2024"}},
      {"find the 4.2.1 release notes", {"4.2.1", "release", "notes"}},
      {"What did John say about the roadmap?", {}},
      {"Q3 numbers", {}},
      {"Q3-2024 review of Q3-2024", {"q3-2024"}},
      {"the \"Roadmap\" slide", {"roadmap", "slide"}},
      {"#launch and FILE_name.txt", {"#launch", "file_name.txt"}},
      {"searching café menus", {"searching", "café", "menus"}},
      {"Größe 7 beachten", {"größe-7"}},
      {"search a1b b2c c3d d4e e5f f6g g7h h8i i9j",
       {"a1b", "b2c", "c3d", "d4e", "e5f", "f6g", "g7h", "h8i"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rag::grep_terms::extract_grep_terms(c.question), c.terms) << c.question;
  }
}

// The term as written comes first, then the same parts joined by hyphen, underscore, space and
// nothing, without repeating the form it already has. Five parts (a-b-c-d-e) or a single part
// between hyphens (-a-) yield just the term itself.
TEST(RagGrepTerms, WrittenFormsOfOneTerm) {
  struct Case {
    std::string term;
    Terms forms;
  };
  const Case cases[] = {
      {"sprint-12", {"sprint-12", "sprint_12", "sprint 12", "sprint12"}},
      {"4.2.1", {"4.2.1", "4-2-1", "4_2_1", "4 2 1", "421"}},
      {"a-b-c-d-e", {"a-b-c-d-e"}},
      {"roadmap", {"roadmap"}},
      {"-a-", {"-a-"}},
      {"a_b", {"a_b", "a-b", "a b", "ab"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rag::grep_terms::term_variants(c.term), c.forms) << c.term;
}

TEST(RagGrepTerms, ExtraTermsJoinTrimmedAndLowerCasedUpToTwelve) {
  const Terms extra = {" Budget ", "x",  "sprint-12", "B2", "t1", "t2", "t3",
                       "t4",       "t5", "t6",        "t7", "t8", "t9", "t10"};
  // Traced: the question gives sprint-12, then budget follows; x is too short, the second
  // sprint-12 is a duplicate, b2 is third, and t1 to t9 fill places 4 to 12. t10 no longer fits.
  const Terms terms = rag::grep::collect_terms("sprint 12 retro", extra);
  // Fatal on a mismatch, because the lines below index up to terms[11].
  ASSERT_EQ(terms.size(), 12U);
  EXPECT_EQ(terms[0], "sprint-12");
  EXPECT_EQ(terms[1], "budget");
  EXPECT_EQ(terms[2], "b2");
  EXPECT_EQ(terms[11], "t9");
}

TEST(RagClassify, LabelsUtterancesByPhrase) {
  using rag::classify::UtteranceLabel;
  struct Case {
    std::string text;
    UtteranceLabel label;
  };
  const Case cases[] = {
      {"", UtteranceLabel::chat},
      {"   ", UtteranceLabel::chat},
      {"We decided to follow up next week", UtteranceLabel::decision},
      {"Next Steps: send the deck", UtteranceLabel::action_item},
      {"I willingly agree", UtteranceLabel::action_item},
      {"she has tons of time", UtteranceLabel::action_item},
      {"they disagreed to that", UtteranceLabel::decision},
      {"we\xE2\x80\x99ve decided nothing", UtteranceLabel::chat},
      {"LET'S GO WITH plan B", UtteranceLabel::decision},
      {"nice weather today", UtteranceLabel::chat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rag::classify::classify_utterance(c.text), c.label) << c.text;
  }
  // The text form is checked on its own, since the comparisons above see just the enum value.
  EXPECT_EQ(rag::classify::label_text(UtteranceLabel::action_item), "action_item");
}

// Lengths 10 and 2000 pass while 9 and 2001 fail; four CJK characters pass because the lower bound
// counts their 12 bytes. Types are compared case-sensitively, with the ending _prompt refused too.
// Refused openings count after leading blanks but not in mid-sentence, hence "Really Important:"
// is admitted.
TEST(RagFilter, AdmissionBounds) {
  struct Case {
    std::string text;
    std::optional<std::string> type;
    bool admitted;
  };
  const Case cases[] = {
      {"", std::nullopt, false},
      {"  \n ", std::nullopt, false},
      {std::string(9, 'a'), std::nullopt, false},
      {"  " + std::string(10, 'a') + "  ", std::nullopt, true},
      {std::string(2000, 'a'), std::nullopt, true},
      {std::string(2001, 'a'), std::nullopt, false},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE6\x9D\xB1\xE4\xBA\xAC", std::nullopt, true},  // 12 bytes
      {"a normal utterance", std::string("system"), false},
      {"a normal utterance", std::string("System"), true},
      {"a normal utterance", std::string("system_prompt"), false},
      {"a normal utterance", std::string("assistant_prompt"), false},
      {"  Important: keep this", std::nullopt, false},
      {"Really Important: keep this", std::nullopt, true},
      {"You are Brisvale, a helper", std::nullopt, false},
      {"[Live Chat Memory Summary] x", std::nullopt, false},
      {"Transcription failed (timeout)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rag::filter::should_store_text(c.text, c.type), c.admitted) << c.text;
  }
}

// Quoting turns full-text operators into plain words, and punctuation inside a word is removed:
// "NEAR(a*" becomes "NEARa" and "^c:d" becomes "cd". A straight apostrophe stays, a typographic
// one goes. Repeated words are kept, and text with no word left gives an empty expression.
TEST(RagFtsSanitiser, QuotesAlphanumericWordsJoinedByOr) {
  struct Case {
    std::string text;
    std::string expression;
  };
  const Case cases[] = {
      // Function words in any case are left out: they match every turn.
      {"What did the client say about the Q3-budget?", R"("client" OR "say" OR "Q3budget")"},
      {"When is THE product launch?", R"("product" OR "launch")"},
      {"what is it we did?", ""},
      {"?!", ""},
      {"--", ""},
      {"client's", R"("client's")"},
      {"client\xE2\x80\x99s", R"("clients")"},
      {"budget budget", R"("budget" OR "budget")"},
      {"caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC 42",
       "\"caf\xC3\xA9\" OR \"\xE6\x9D\xB1\xE4\xBA\xAC\" OR \"42\""},
      {"x\xC2\xA0y\xE3\x80\x80z", R"("x" OR "y" OR "z")"},
      {"NEAR(a* b) AND ^c:d", R"("NEARa" OR "b" OR "cd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rag::vec_storage::sanitize_fts_query(c.text), c.expression) << c.text;
  }
  EXPECT_TRUE(rag::function_words::is_function_word("Doesn't"));
  EXPECT_FALSE(rag::function_words::is_function_word("launch"));
  EXPECT_FALSE(rag::function_words::is_function_word(""));
}

TEST(RagTextHelpers, EscapeLikePreviewAndLowerCase) {
  // The backslash is doubled as well; otherwise one already in the text would escape the character
  // after it.
  EXPECT_EQ(rag::grep::escape_like(R"(50%_a\b)"), R"(50\%\_a\\b)");
  EXPECT_EQ(rag::preview_str("abc", 3), "abc");
  EXPECT_EQ(rag::preview_str("abcd", 3), "abc...");
  EXPECT_EQ(rag::preview_str("x", 0), "...");
  // The limit counts characters: two of the three are kept, which is four bytes.
  EXPECT_EQ(rag::preview_str("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9...");
  // The third byte would be the first half of a two-byte character, so the cut moves back to 2.
  EXPECT_EQ(rag::prefix_bytes("ab\xC3\xA9", 3), "ab");
  // Lower-casing can lengthen text: U+0130 takes two bytes, its lower-case form (i and a combining
  // dot) three.
  EXPECT_EQ(core::text::to_lower("\xC3\x89T\xC3\x89 \xC4\xB0"), "\xC3\xA9t\xC3\xA9 i\xCC\x87");
  EXPECT_EQ(rag::debug_optional(std::nullopt), "None");
  EXPECT_EQ(rag::debug_optional(std::string("m\"1")), "Some(\"m\\\"1\")");
}

}  // namespace
