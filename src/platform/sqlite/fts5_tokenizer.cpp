/*
 * Runs one of a connection's FTS5 tokenizers directly on text, without a table. Opening fetches
 * the FTS5 interface from the connection, looks the tokenizer up by name and creates an instance
 * with the given arguments. Tokenizing then passes the text to that instance, whose tokens reach
 * the caller through a C callback. The instance is held together with the connection's state,
 * which must outlive it.
 */
#include "platform/sqlite/fts5_tokenizer.h"

#include <cassert>
#include <climits>

#include "platform/sqlite/detail/error.h"
#include "platform/sqlite/detail/sqlite_ptr.h"
#include "platform/sqlite/detail/state.h"

namespace platform::sqlite {

struct Fts5Tokenizer::Impl {
  std::shared_ptr<detail::ConnectionState> connection;
  fts5_tokenizer methods{};
  ::Fts5Tokenizer* instance = nullptr;

  ~Impl() {
    // The destructor body runs before the members are destroyed, so the instance is deleted while
    // the connection is still held.
    if (instance != nullptr) methods.xDelete(instance);
  }
};

namespace {

// The connection's FTS5 interface, handed out through a pointer binding.
Result<fts5_api*> fts5_interface(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &raw, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  detail::StmtPtr statement(raw);
  fts5_api* api = nullptr;
  // Stepping the statement makes fts5() write the interface's address into api. The type string
  // must match the one FTS5 expects, otherwise api stays null.
  sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return error(detail::from_sqlite(rc, db));
  if (api == nullptr || api->iVersion < 2) return error("FTS5 is not available");
  return api;
}

struct Collector {
  const std::function<void(std::string_view)>* on_token;
};

int collect(void* context, int flags, const char* token, int bytes, int /*start*/, int /*end*/) {
  // Returning SQLITE_OK skips this token and carries on; another code would end the tokenizing.
  if ((flags & FTS5_TOKEN_COLOCATED) != 0) return SQLITE_OK;
  const auto* collector = static_cast<const Collector*>(context);
  (*collector->on_token)(std::string_view(token, static_cast<std::size_t>(bytes)));
  return SQLITE_OK;
}

}  // namespace

Fts5Tokenizer::Fts5Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from tokenizer has no Impl, so tokenize must not be called on it.
Fts5Tokenizer::Fts5Tokenizer(Fts5Tokenizer&&) noexcept = default;
Fts5Tokenizer& Fts5Tokenizer::operator=(Fts5Tokenizer&&) noexcept = default;
Fts5Tokenizer::~Fts5Tokenizer() = default;

Result<Fts5Tokenizer> Fts5Tokenizer::open(Connection& connection, std::string_view name,
                                          const std::vector<std::string>& args) {
  assert(connection.state_ != nullptr);
  BV_TRY(connection.state_->check_usable());
  sqlite3* db = connection.state_->db.get();
  BV_ASSIGN_OR_RETURN(fts5_api * api, fts5_interface(db));
  auto impl = std::make_unique<Impl>();
  impl->connection = connection.state_;
  void* context = nullptr;
  const std::string tokenizer_name(name);
  // Fills in the method table and the context that xCreate needs below.
  if (api->xFindTokenizer(api, tokenizer_name.c_str(), &context, &impl->methods) != SQLITE_OK) {
    return error("no such tokenizer: " + tokenizer_name);
  }
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const int rc =
      impl->methods.xCreate(context, argv.data(), static_cast<int>(argv.size()), &impl->instance);
  if (rc != SQLITE_OK) {
    // Cleared so that ~Impl does not call xDelete on whatever a failed xCreate left here.
    impl->instance = nullptr;
    return error(std::string(sqlite3_errstr(rc)));
  }
  return Fts5Tokenizer(std::move(impl));
}

Status Fts5Tokenizer::tokenize(std::string_view text, bool query,
                               const std::function<void(std::string_view token)>& on_token) const {
  // The library takes the length as an int: 2147483647 bytes still pass, one more is refused
  // before the cast could change the value.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return error("text too long to tokenize");
  Collector collector{&on_token};
  const int rc = impl_->methods.xTokenize(impl_->instance, &collector,
                                          query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT,
                                          text.data(), static_cast<int>(text.size()), &collect);
  if (rc != SQLITE_OK) return error(std::string(sqlite3_errstr(rc)));
  return {};
}

}  // namespace platform::sqlite
