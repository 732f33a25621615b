// The per-user database's migrations, oldest first. Each text is run as one
// batch by the migration runner; a text that adds a column holds no trigger body,
// no ";" inside a statement and no "--" inside a literal, so that the runner can
// re-run it statement by statement when the column already exists. Every other
// statement can run twice without harm (IF NOT EXISTS, DROP ... IF EXISTS before
// a plain CREATE TRIGGER, INSERT OR IGNORE, an UPDATE that repeats to the same
// result), because a run that stops midway starts its migration again.
//
// Never edit a text that has shipped: databases in the field have run it. A change
// is a new migration at the end.
#include "db/user_db/schema.h"

#include <array>

namespace db::user_db::schema {
namespace {

// Version 27 puts five kinds of text into one rowid space. A card with rowid 5 owns documents 40,
// 41 and 42, a transcript line with rowid 5 owns 43 and a message with rowid 5 owns 44, so the
// three tables cannot collide. The index is contentless, so FTS5 cannot look up what it stored:
// each 'delete' insert must pass exactly the text indexed before, which is why the triggers use
// OLD values under the same conditions as the inserts. The delete-all before the back-fill keeps a
// repeated run from indexing a text twice.
constexpr std::array<Migration, 28> all_migrations{{
    {1, "system_prompts with its name index and updated_at trigger",
     R"sql(CREATE TABLE IF NOT EXISTS system_prompts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    created_at TEXT DEFAULT (datetime('now')) NOT NULL,
    updated_at TEXT DEFAULT (datetime('now')) NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_system_prompts_name ON system_prompts(name);

CREATE TRIGGER IF NOT EXISTS update_system_prompts_timestamp
AFTER UPDATE ON system_prompts
FOR EACH ROW
WHEN OLD.updated_at = NEW.updated_at
BEGIN
    UPDATE system_prompts
    SET updated_at = datetime('now')
    WHERE id = NEW.id;
END;
)sql"},
    {2, "conversations and messages with their indexes and updated_at triggers",
     R"sql(CREATE TABLE IF NOT EXISTS conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL,
    role TEXT NOT NULL CHECK(role IN ('user', 'assistant', 'system')),
    content TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    attached_files TEXT,
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_conversations_updated_at ON conversations(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_messages_conversation_id ON messages(conversation_id);
CREATE INDEX IF NOT EXISTS idx_messages_timestamp ON messages(timestamp);
CREATE INDEX IF NOT EXISTS idx_messages_conversation_timestamp ON messages(conversation_id, timestamp ASC);
CREATE INDEX IF NOT EXISTS idx_messages_conversation_role ON messages(conversation_id, role, timestamp ASC);

CREATE TRIGGER IF NOT EXISTS update_conversation_timestamp_on_message_insert
AFTER INSERT ON messages
FOR EACH ROW
BEGIN
    UPDATE conversations
    SET updated_at = NEW.timestamp
    WHERE id = NEW.conversation_id;
END;

CREATE TRIGGER IF NOT EXISTS update_conversation_timestamp_on_message_update
AFTER UPDATE ON messages
FOR EACH ROW
BEGIN
    UPDATE conversations
    SET updated_at = NEW.timestamp
    WHERE id = NEW.conversation_id;
END;
)sql"},
    {3, "speakers and speaker_sessions with their indexes and last_seen_at trigger",
     R"sql(CREATE TABLE IF NOT EXISTS speakers (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    embedding TEXT NOT NULL,
    embedding_count INTEGER DEFAULT 1,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    last_seen_at INTEGER,
    is_active INTEGER DEFAULT 1
);

CREATE INDEX IF NOT EXISTS idx_speakers_name ON speakers(name);
CREATE INDEX IF NOT EXISTS idx_speakers_active ON speakers(is_active);
CREATE INDEX IF NOT EXISTS idx_speakers_last_seen ON speakers(last_seen_at DESC);

CREATE TABLE IF NOT EXISTS speaker_sessions (
    id TEXT PRIMARY KEY NOT NULL,
    speaker_id TEXT NOT NULL,
    confidence REAL NOT NULL,
    verified_at INTEGER NOT NULL,
    audio_duration_ms INTEGER,
    FOREIGN KEY (speaker_id) REFERENCES speakers(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_speaker_sessions_speaker_id ON speaker_sessions(speaker_id);
CREATE INDEX IF NOT EXISTS idx_speaker_sessions_verified_at ON speaker_sessions(verified_at DESC);

CREATE TRIGGER IF NOT EXISTS update_speaker_last_seen
AFTER INSERT ON speaker_sessions
FOR EACH ROW
BEGIN
    UPDATE speakers
    SET last_seen_at = NEW.verified_at
    WHERE id = NEW.speaker_id;
END;
)sql"},
    {4, "users with its updated_at trigger",
     R"sql(CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    google_id TEXT UNIQUE NOT NULL,
    email TEXT UNIQUE NOT NULL,
    name TEXT NOT NULL,
    avatar_url TEXT,
    is_active INTEGER DEFAULT 1 CHECK(is_active IN (0, 1)),
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TRIGGER IF NOT EXISTS trg_users_updated_at
    AFTER UPDATE ON users
    FOR EACH ROW
    WHEN OLD.updated_at = NEW.updated_at
BEGIN
    UPDATE users SET updated_at = CURRENT_TIMESTAMP WHERE id = OLD.id;
END;
)sql"},
    {5, "summaries with its meeting and time indexes",
     R"sql(CREATE TABLE IF NOT EXISTS summaries (
    id TEXT PRIMARY KEY,
    meeting_id TEXT,
    title TEXT,
    summary TEXT NOT NULL,
    transcript TEXT,
    audio_path TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_summaries_meeting_id ON summaries(meeting_id);
CREATE INDEX IF NOT EXISTS idx_summaries_created_at ON summaries(created_at DESC);
)sql"},
    {6, "conversations.summary; summaries and its indexes dropped",
     R"sql(ALTER TABLE conversations ADD COLUMN summary TEXT;

DROP TABLE IF EXISTS summaries;

DROP INDEX IF EXISTS idx_summaries_meeting_id;
DROP INDEX IF EXISTS idx_summaries_created_at;
)sql"},
    {7, "resume columns on conversations; source and had_screenshot on messages",
     R"sql(ALTER TABLE conversations ADD COLUMN transcript TEXT;
ALTER TABLE conversations ADD COLUMN resume_count INTEGER DEFAULT 0;
ALTER TABLE conversations ADD COLUMN last_resumed_at INTEGER;

ALTER TABLE messages ADD COLUMN source TEXT DEFAULT 'summary_chat';
ALTER TABLE messages ADD COLUMN had_screenshot INTEGER DEFAULT 0;

CREATE INDEX IF NOT EXISTS idx_messages_source
    ON messages(conversation_id, source, timestamp ASC);
)sql"},
    {8, "custom_modes with its position index",
     R"sql(CREATE TABLE IF NOT EXISTS custom_modes (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_custom_modes_position ON custom_modes(position ASC);
)sql"},
    {9, "conversations.meeting_id with its index",
     R"sql(ALTER TABLE conversations ADD COLUMN meeting_id TEXT;

CREATE INDEX IF NOT EXISTS idx_conversations_meeting_id
    ON conversations(meeting_id);
)sql"},
    {10, "index on conversations.created_at",
     R"sql(CREATE INDEX IF NOT EXISTS idx_conversations_created_at
    ON conversations(created_at);
)sql"},
    {11, "conversation_transcript_entries with its three indexes",
     R"sql(CREATE TABLE IF NOT EXISTS conversation_transcript_entries (
    conversation_id TEXT NOT NULL,
    ordinal INTEGER NOT NULL,
    entry_id TEXT,
    timestamp INTEGER NOT NULL,
    text TEXT NOT NULL,
    speaker_tag TEXT,
    is_resume_divider INTEGER NOT NULL DEFAULT 0 CHECK(is_resume_divider IN (0, 1)),
    legacy_fingerprint TEXT,
    entry_json TEXT NOT NULL,
    PRIMARY KEY (conversation_id, ordinal),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_transcript_entries_stable_id
    ON conversation_transcript_entries(conversation_id, entry_id)
    WHERE entry_id IS NOT NULL;

CREATE INDEX IF NOT EXISTS idx_transcript_entries_legacy_fingerprint
    ON conversation_transcript_entries(conversation_id, legacy_fingerprint)
    WHERE entry_id IS NULL;

CREATE INDEX IF NOT EXISTS idx_transcript_entries_timestamp
    ON conversation_transcript_entries(conversation_id, timestamp, ordinal);
)sql"},
    {12, "speakers.embedding_model",
     R"sql(ALTER TABLE speakers ADD COLUMN embedding_model TEXT;
)sql"},
    {13, "speakers.embedding_model and custom_modes.category, whichever is missing",
     R"sql(ALTER TABLE speakers ADD COLUMN embedding_model TEXT;
ALTER TABLE custom_modes ADD COLUMN category TEXT;
)sql"},
    {14, "meeting_participant_metadata",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_participant_metadata (
    conversation_id TEXT PRIMARY KEY,
    main_participant_name TEXT,
    other_participants TEXT NOT NULL DEFAULT '[]',
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);
)sql"},
    {15, "meeting_pi_context",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_pi_context (
    conversation_id TEXT PRIMARY KEY REFERENCES conversations(id) ON DELETE CASCADE,
    snapshot BLOB NOT NULL
);
)sql"},
    {16, "meeting_speakers with its speaker index",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_speakers (
    conversation_id TEXT NOT NULL,
    speaker_id TEXT NOT NULL,
    verified_at INTEGER NOT NULL,
    PRIMARY KEY (conversation_id, speaker_id),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_meeting_speakers_speaker
    ON meeting_speakers(speaker_id, verified_at DESC);
)sql"},
    {17, "meeting_cluster_voiceprints with its index",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_cluster_voiceprints (
    conversation_id TEXT NOT NULL,
    cluster_id TEXT NOT NULL,
    embedding_b64 TEXT NOT NULL,
    embedding_model TEXT NOT NULL,
    clean_ms INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (conversation_id, cluster_id)
);

CREATE INDEX IF NOT EXISTS idx_meeting_cluster_voiceprints_conversation
    ON meeting_cluster_voiceprints(conversation_id, created_at DESC);
)sql"},
    {18, "meeting_calendar_attendees",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_calendar_attendees (
    conversation_id TEXT NOT NULL,
    email TEXT NOT NULL,
    name TEXT,
    response TEXT,
    PRIMARY KEY (conversation_id, email),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);
)sql"},
    {19, "meeting_speakers.cluster_id",
     R"sql(ALTER TABLE meeting_speakers ADD COLUMN cluster_id TEXT;
)sql"},
    {20, "speaker_revisions",
     R"sql(CREATE TABLE IF NOT EXISTS speaker_revisions (
    conversation_id TEXT NOT NULL,
    utterance_id TEXT NOT NULL,
    revision INTEGER NOT NULL,
    previous_label TEXT,
    new_label TEXT,
    evidence_json TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (conversation_id, utterance_id, revision),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);
)sql"},
    {21, "speaker_voiceprints with its index",
     R"sql(CREATE TABLE IF NOT EXISTS speaker_voiceprints (
    id TEXT PRIMARY KEY NOT NULL,
    speaker_id TEXT NOT NULL,
    model TEXT NOT NULL,
    embedding_b64 TEXT NOT NULL,
    clean_ms INTEGER NOT NULL,
    source_conversation TEXT,
    created_at INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_speaker_voiceprints_speaker
    ON speaker_voiceprints(speaker_id, created_at);
)sql"},
    {22, "message triggers that ignore Ask AI messages; conversations.updated_at repaired",
     R"sql(DROP TRIGGER IF EXISTS update_conversation_timestamp_on_message_insert;
DROP TRIGGER IF EXISTS update_conversation_timestamp_on_message_update;

CREATE TRIGGER update_conversation_timestamp_on_message_insert
AFTER INSERT ON messages
FOR EACH ROW
WHEN NEW.id NOT LIKE 'bv-user-%' AND NEW.id NOT LIKE 'bv-assistant-%'
BEGIN
    UPDATE conversations
    SET updated_at = MAX(updated_at, NEW.timestamp)
    WHERE id = NEW.conversation_id;
END;

CREATE TRIGGER update_conversation_timestamp_on_message_update
AFTER UPDATE ON messages
FOR EACH ROW
WHEN NEW.id NOT LIKE 'bv-user-%' AND NEW.id NOT LIKE 'bv-assistant-%'
BEGIN
    UPDATE conversations
    SET updated_at = MAX(updated_at, NEW.timestamp)
    WHERE id = NEW.conversation_id;
END;

UPDATE conversations
SET updated_at = MAX(
    created_at,
    COALESCE((SELECT MAX(m.timestamp) FROM messages m
              WHERE m.conversation_id = conversations.id
                AND m.id NOT LIKE 'bv-user-%' AND m.id NOT LIKE 'bv-assistant-%'), 0),
    COALESCE((SELECT MAX(t.timestamp) FROM conversation_transcript_entries t
              WHERE t.conversation_id = conversations.id), 0),
    COALESCE(last_resumed_at, 0)
)
WHERE updated_at IN (
    SELECT m.timestamp FROM messages m
    WHERE m.conversation_id = conversations.id
      AND (m.id LIKE 'bv-user-%' OR m.id LIKE 'bv-assistant-%')
);
)sql"},
    {23, "meeting_cluster_speakers, filled from the voice links of meeting_speakers",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_cluster_speakers (
    conversation_id TEXT NOT NULL,
    cluster_id TEXT NOT NULL,
    speaker_id TEXT NOT NULL,
    linked_at INTEGER NOT NULL,
    PRIMARY KEY (conversation_id, cluster_id),
    FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE CASCADE
);

INSERT OR IGNORE INTO meeting_cluster_speakers (conversation_id, cluster_id, speaker_id, linked_at)
SELECT conversation_id, cluster_id, speaker_id, verified_at
  FROM meeting_speakers
 WHERE cluster_id IS NOT NULL
 ORDER BY verified_at DESC;
)sql"},
    {24, "mcp_clients and mcp_audit with its time index",
     R"sql(CREATE TABLE IF NOT EXISTS mcp_clients (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    client_profile TEXT NOT NULL,
    token_hash TEXT NOT NULL UNIQUE,
    scopes TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER,
    last_used_at INTEGER,
    revoked_at INTEGER
);

CREATE TABLE IF NOT EXISTS mcp_audit (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_id TEXT NOT NULL,
    tool TEXT NOT NULL,
    result TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_mcp_audit_at ON mcp_audit(at);
)sql"},
    {25, "mcp_calendar_events",
     R"sql(CREATE TABLE IF NOT EXISTS mcp_calendar_events (
    event_id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
)sql"},
    {26, "mcp_calendar_events.title and starts",
     R"sql(ALTER TABLE mcp_calendar_events ADD COLUMN title TEXT;
ALTER TABLE mcp_calendar_events ADD COLUMN starts TEXT;
)sql"},
    // Migrations 27 and 28 are this project's own: the keyword search's text index
    // and the record of when it was last checked against its rows.
    {27,
     "meeting_text_index: trigram index of the searched meeting text, its triggers, back-filled",
     R"sql(-- One document per searched text; its rowid is the rowid of the row holding the
-- text times 8 plus the field: 0 card title, 1 card summary, 2 card transcript
-- snapshot, 3 transcript line, 4 chat message without a source. Contentless and
-- positionless: the index only narrows the cards the search then checks itself.
CREATE VIRTUAL TABLE IF NOT EXISTS meeting_text_index USING fts5(
    text,
    content = '',
    columnsize = 0,
    detail = none,
    tokenize = 'trigram case_sensitive 0'
);

INSERT INTO meeting_text_index(meeting_text_index) VALUES ('delete-all');

DROP TRIGGER IF EXISTS meeting_text_index_card_insert;
DROP TRIGGER IF EXISTS meeting_text_index_card_delete;
DROP TRIGGER IF EXISTS meeting_text_index_card_title;
DROP TRIGGER IF EXISTS meeting_text_index_card_summary;
DROP TRIGGER IF EXISTS meeting_text_index_card_transcript;
DROP TRIGGER IF EXISTS meeting_text_index_line_insert;
DROP TRIGGER IF EXISTS meeting_text_index_line_delete;
DROP TRIGGER IF EXISTS meeting_text_index_line_update;
DROP TRIGGER IF EXISTS meeting_text_index_message_insert;
DROP TRIGGER IF EXISTS meeting_text_index_message_delete;
DROP TRIGGER IF EXISTS meeting_text_index_message_update;

CREATE TRIGGER meeting_text_index_card_insert
AFTER INSERT ON conversations
FOR EACH ROW
BEGIN
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8, NEW.title WHERE NEW.title IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 1, NEW.summary WHERE NEW.summary IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 2, NEW.transcript WHERE NEW.transcript IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_card_delete
AFTER DELETE ON conversations
FOR EACH ROW
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8, OLD.title WHERE OLD.title IS NOT NULL;
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 1, OLD.summary WHERE OLD.summary IS NOT NULL;
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 2, OLD.transcript WHERE OLD.transcript IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_card_title
AFTER UPDATE ON conversations
FOR EACH ROW
WHEN OLD.title IS NOT NEW.title OR OLD.rowid IS NOT NEW.rowid
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8, OLD.title WHERE OLD.title IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8, NEW.title WHERE NEW.title IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_card_summary
AFTER UPDATE ON conversations
FOR EACH ROW
WHEN OLD.summary IS NOT NEW.summary OR OLD.rowid IS NOT NEW.rowid
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 1, OLD.summary WHERE OLD.summary IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 1, NEW.summary WHERE NEW.summary IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_card_transcript
AFTER UPDATE ON conversations
FOR EACH ROW
WHEN OLD.transcript IS NOT NEW.transcript OR OLD.rowid IS NOT NEW.rowid
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 2, OLD.transcript WHERE OLD.transcript IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 2, NEW.transcript WHERE NEW.transcript IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_line_insert
AFTER INSERT ON conversation_transcript_entries
FOR EACH ROW
BEGIN
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 3, NEW.text WHERE NEW.text IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_line_delete
AFTER DELETE ON conversation_transcript_entries
FOR EACH ROW
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 3, OLD.text WHERE OLD.text IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_line_update
AFTER UPDATE ON conversation_transcript_entries
FOR EACH ROW
WHEN OLD.text IS NOT NEW.text OR OLD.rowid IS NOT NEW.rowid
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 3, OLD.text WHERE OLD.text IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 3, NEW.text WHERE NEW.text IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_message_insert
AFTER INSERT ON messages
FOR EACH ROW
WHEN NEW.source IS NULL
BEGIN
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 4, NEW.content WHERE NEW.content IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_message_delete
AFTER DELETE ON messages
FOR EACH ROW
WHEN OLD.source IS NULL
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 4, OLD.content WHERE OLD.content IS NOT NULL;
END;

CREATE TRIGGER meeting_text_index_message_update
AFTER UPDATE ON messages
FOR EACH ROW
WHEN (OLD.source IS NULL OR NEW.source IS NULL)
 AND (OLD.content IS NOT NEW.content OR OLD.source IS NOT NEW.source
      OR OLD.rowid IS NOT NEW.rowid)
BEGIN
    INSERT INTO meeting_text_index(meeting_text_index, rowid, text)
    SELECT 'delete', OLD.rowid * 8 + 4, OLD.content
     WHERE OLD.source IS NULL AND OLD.content IS NOT NULL;
    INSERT INTO meeting_text_index(rowid, text)
    SELECT NEW.rowid * 8 + 4, NEW.content
     WHERE NEW.source IS NULL AND NEW.content IS NOT NULL;
END;

INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8, title FROM conversations WHERE title IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 1, summary FROM conversations WHERE summary IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 2, transcript FROM conversations WHERE transcript IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 3, text FROM conversation_transcript_entries WHERE text IS NOT NULL;
INSERT INTO meeting_text_index(rowid, text)
SELECT rowid * 8 + 4, content FROM messages WHERE source IS NULL AND content IS NOT NULL;
)sql"},
    {28, "meeting_text_index_state: the schema version the text index was last checked under",
     R"sql(CREATE TABLE IF NOT EXISTS meeting_text_index_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    schema_version INTEGER NOT NULL
);
)sql"},
}};

// Tells whether the entry at index i carries version i + 1. Being constexpr, it can run inside the
// static_assert below, so a skipped, repeated or misplaced number stops the build. It looks at
// numbers only; whether a text comes after the tables and columns it uses is for the person adding
// it to check. Version 22, for example, reads last_resumed_at from 7 and
// conversation_transcript_entries from 11, and 23 copies the cluster_id that 19 adds.
constexpr bool numbered_in_order() {
  // The loop follows size(), but the array's size is written out as 28, so a 29th migration needs
  // that number raised as well; more entries than the stated size do not compile.
  for (std::size_t i = 0; i < all_migrations.size(); ++i) {
    // Index 0 must hold version 1 and index 21 version 22. If 22 and 23 changed places, index 21
    // would hold 23 and the check would fail there. The cast makes the unsigned index an int
    // before the comparison.
    if (all_migrations[i].version != static_cast<int>(i) + 1) return false;
  }
  // Reaching this point also rules out duplicates, since two different indexes can never ask for
  // the same version.
  return true;
}
// The order guarded here affects the data, not just the labels. Version 2 creates message triggers
// that set updated_at to the message's time outright, and 22 replaces them with ones that take the
// larger value: for a card at 500 and a new message at 300, the first kind gives 300 and the
// second keeps 500. Version 6 drops the summaries table that 5 creates, and the back-fill in 27
// reads columns that 6, 7 and 11 bring in.
static_assert(numbered_in_order(), "migrations are numbered 1, 2, 3, ... without gaps");

}  // namespace

// Gives a read-only view, not a copy; the array has static storage, so the span stays valid for
// the whole run. The texts must be applied in the order given. Version 13 adds
// speakers.embedding_model again after 12, so a database that ran 12 meets an existing column
// there and depends on the statement-by-statement re-run to reach custom_modes.category. In 23 the
// newest links are inserted first and later duplicates ignored: of two links for one cluster,
// verified at 200 and 100, the one from 200 stays.
std::span<const Migration> migrations() { return all_migrations; }

}  // namespace db::user_db::schema
