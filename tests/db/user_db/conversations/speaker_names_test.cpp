/*
 * Looks up speaker names for a list of card ids in one small database and compares the whole map,
 * so ids without a name must be absent from it.
 */
#include "db/user_db/conversations/speaker_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/user_db/transcript_store_fixture.h"

namespace {

namespace conv = db::user_db::conversations;
using transcript_store_test::StoreDb;

// The earliest matching system message decides, and its name is trimmed. For 'blank-first' that
// message is blank, and the card gets no name instead of falling back to Bob. A user message,
// another source or a prefix in lower case does not match, but a NULL source does.
TEST(speaker_names, earliest_card_system_message) {
  StoreDb store;
  store.exec(R"(
    INSERT INTO conversations (id, title, created_at, updated_at) VALUES
      ('spaced', 't', 1, 1), ('blank-first', 't', 1, 1), ('wrong-kind', 't', 1, 1),
      ('null-source', 't', 1, 1), ('none', 't', 1, 1);
    INSERT INTO messages (id, conversation_id, role, content, timestamp, source) VALUES
      ('1', 'spaced', 'system', '[Meeting Meta] Verified speaker name:   Ada L  ', 5, 'summary_chat'),
      ('2', 'spaced', 'system', '[Meeting Meta] Verified speaker name: Later', 9, 'summary_chat'),
      ('3', 'blank-first', 'system', '[Meeting Meta] Verified speaker name:    ', 1, 'summary_chat'),
      ('4', 'blank-first', 'system', '[Meeting Meta] Verified speaker name: Bob', 2, 'summary_chat'),
      ('5', 'wrong-kind', 'user', '[Meeting Meta] Verified speaker name: U', 1, 'summary_chat'),
      ('6', 'wrong-kind', 'system', '[Meeting Meta] Verified speaker name: M', 1, 'meeting_assist'),
      ('7', 'wrong-kind', 'system', '[meeting meta] Verified speaker name: L', 1, 'summary_chat'),
      ('8', 'null-source', 'system', '[Meeting Meta] Verified speaker name: Cy', 1, NULL);
  )");
  struct Case {
    std::vector<std::string> ids;
    std::map<std::string, std::string> names;
  };
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("x" + std::to_string(i));
  // Index 49 is the 50th id, the last one looked up. In past_cap the same id sits at index 50 and
  // is ignored.
  sixty[49] = "spaced";
  std::vector<std::string> past_cap = sixty;
  past_cap[49] = "x";
  past_cap[50] = "spaced";
  // Repeated ids give one entry, unknown ids none, and ids are not trimmed.
  const Case cases[] = {
      {{}, {}},
      {{"spaced", "blank-first", "wrong-kind", "null-source", "none", "unknown", "spaced"},
       {{"spaced", "Ada L"}, {"null-source", "Cy"}}},
      {{" spaced"}, {}},
      {sixty, {{"spaced", "Ada L"}}},
      {past_cap, {}},
  };
  for (const Case& c : cases) {
    auto names = conv::read_speaker_names(store.db(), c.ids);
    ASSERT_TRUE(names.has_value()) << names.error();
    EXPECT_EQ(*names, c.names);
  }
}

}  // namespace
