// The Secret Service back end. An item is one Secret Service item whose
// attributes "service" and "account" hold its address; it is found by those two
// attributes alone, whichever program stored it (secret-tool included), and
// created in the default collection with the schema name
// "io.brisvale.brisvale.Secret". Values are stored as "text/plain".
//
// Reading never asks the user anything: a locked item answers Kind::unavailable.
// Storing does what Linux applications do when the keyring is not ready: with no
// default collection it asks the Secret Service to create one (the service's own
// prompt asks the user for the new keyring's password), and a locked collection is
// asked to be unlocked (the service's unlock prompt). A prompt the user cancels,
// or one the service cannot show (no prompter, no display), answers
// Kind::unavailable with a text in plain words that says what to create, unlock
// or install; so does every D-Bus or connection failure (no Secret Service on the
// session bus, no session bus at all). Calls are serialised by one mutex, and a
// call that raises a prompt blocks until the user has answered it.
#include <glib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "logging/logging.h"
#include "platform/secrets/libsecret/secret_ptr.h"
#include "platform/secrets/secrets.h"

namespace platform::secrets {
namespace {

using libsecret::GErrorPtr;
using libsecret::GHashTablePtr;
using libsecret::GObjectPtr;
using libsecret::ItemListPtr;
using libsecret::SecretValuePtr;

constexpr std::string_view log_tag = "[secret-service]";
constexpr std::string_view not_found_text = "No matching entry found in secure storage";
constexpr std::string_view unavailable_prefix = "Couldn't access platform secure storage: ";
constexpr std::string_view failure_prefix = "Platform secure storage failure: ";
constexpr std::string_view not_text_text = "Password cannot be UTF-8 encoded";

// What the user can do, after "Couldn't access platform secure storage: ".
constexpr std::string_view no_service_text =
    "no keyring service is running. Install one (GNOME Keyring, or KeePassXC with its Secret "
    "Service integration on), then sign in again.";
constexpr std::string_view locked_text =
    "the keyring is locked. Unlock it (for example in Passwords and Keys), then sign in again.";
constexpr std::string_view no_collection_text =
    "there is no default keyring and none was created. Create one (for example in Passwords and "
    "Keys) and make it the default, then sign in again.";
// The label GNOME gives the keyring it makes at a first login.
constexpr const char* new_collection_label = "Login";

Error unavailable(std::string_view message) {
  return Error{Error::Kind::unavailable, std::string(unavailable_prefix) + std::string(message)};
}

Error from_gerror(const GError* e) {
  const std::string message = e != nullptr && e->message != nullptr ? e->message : "unknown error";
  if (e != nullptr) {
    // The bus, the connection or the service itself cannot be used.
    if (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR) return unavailable(message);
    if (e->domain == SECRET_ERROR &&
        (e->code == SECRET_ERROR_IS_LOCKED || e->code == SECRET_ERROR_NO_SUCH_OBJECT)) {
      return unavailable(message);
    }
  }
  return Error{Error::Kind::failure, std::string(failure_prefix) + message};
}

// Attributes match items whatever schema name they were stored with, so items
// written by other tools under the same two attributes are found too.
const SecretSchema* item_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "io.brisvale.brisvale.Secret";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0].name = "service";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "account";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// The attribute table borrows the texts: they must outlive it.
GHashTablePtr attributes(const std::string& service, const std::string& account) {
  GHashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"),
                      const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"),
                      const_cast<char*>(account.c_str()));
  return table;
}

std::vector<SecretItem*> items_of(const ItemListPtr& list) {
  std::vector<SecretItem*> items;
  for (GList* l = list.get(); l != nullptr; l = l->next) items.push_back(SECRET_ITEM(l->data));
  return items;
}

class SecretServiceStore final : public Store {
 public:
  Outcome<std::string> get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    auto connection = connect();
    if (!connection.has_value()) return std::unexpected(connection.error());
    auto found = search(connection->get(), std::string(service), std::string(account),
                        SECRET_SEARCH_LOAD_SECRETS);
    if (!found.has_value()) return std::unexpected(found.error());
    const std::vector<SecretItem*> items = items_of(*found);
    if (items.empty())
      return std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)});
    for (SecretItem* item : items) {
      if (secret_item_get_locked(item)) continue;
      SecretValuePtr value(secret_item_get_secret(item));
      if (value == nullptr) {
        GError* raw = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
          const GErrorPtr failed(raw);
          return std::unexpected(from_gerror(failed.get()));
        }
        value.reset(secret_item_get_secret(item));
        if (value == nullptr) continue;
      }
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
      if (core::utf8::to_valid(text) != text) {
        return std::unexpected(Error{Error::Kind::not_text, std::string(not_text_text)});
      }
      return text;
    }
    return std::unexpected(unavailable(locked_text));
  }

  Outcome<void> set(std::string_view service, std::string_view account,
                    std::string_view value) override {
    std::lock_guard lock(mutex_);
    auto connection = connect();
    if (!connection.has_value()) return std::unexpected(connection.error());
    const std::string service_text(service);
    const std::string account_text(account);
    auto found = search(connection->get(), service_text, account_text, SECRET_SEARCH_NONE);
    if (!found.has_value()) return std::unexpected(found.error());
    const SecretValuePtr secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::vector<SecretItem*> items = items_of(*found);
    if (!items.empty()) {
      // One item per address: the first takes the value, copies left by other
      // programs go.
      for (SecretItem* item : items) {
        if (secret_item_get_locked(item) && !unlock(connection->get(), G_DBUS_PROXY(item))) {
          return std::unexpected(unavailable(locked_text));
        }
      }
      GError* raw = nullptr;
      if (!secret_item_set_secret_sync(items.front(), secret.get(), nullptr, &raw)) {
        const GErrorPtr failed(raw);
        return std::unexpected(from_gerror(failed.get()));
      }
      for (std::size_t i = 1; i < items.size(); ++i) {
        GError* ignored = nullptr;
        if (!secret_item_delete_sync(items[i], nullptr, &ignored)) g_clear_error(&ignored);
      }
      return {};
    }
    auto collection = default_collection(connection->get());
    if (!collection.has_value()) return std::unexpected(collection.error());
    if (secret_collection_get_locked(collection->get()) &&
        !unlock(connection->get(), G_DBUS_PROXY(collection->get()))) {
      return std::unexpected(unavailable(locked_text));
    }
    GError* raw = nullptr;
    const std::string label = account_text + " (" + service_text + ")";
    const GHashTablePtr attrs = attributes(service_text, account_text);
    const GObjectPtr<SecretItem> created(
        secret_item_create_sync(collection->get(), item_schema(), attrs.get(), label.c_str(),
                                secret.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    if (created == nullptr) {
      const GErrorPtr failed(raw);
      return std::unexpected(from_gerror(failed.get()));
    }
    return {};
  }

  Outcome<void> remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    auto connection = connect();
    if (!connection.has_value()) return std::unexpected(connection.error());
    auto found =
        search(connection->get(), std::string(service), std::string(account), SECRET_SEARCH_NONE);
    if (!found.has_value()) return std::unexpected(found.error());
    const std::vector<SecretItem*> items = items_of(*found);
    if (items.empty())
      return std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)});
    for (SecretItem* item : items) {
      GError* raw = nullptr;
      if (!secret_item_delete_sync(item, nullptr, &raw)) {
        const GErrorPtr failed(raw);
        return std::unexpected(from_gerror(failed.get()));
      }
    }
    return {};
  }

 private:
  // The shared Secret Service proxy with an open session. Made by libsecret at
  // the first successful call and reused; a failure is retried at the next call.
  static Outcome<GObjectPtr<SecretService>> connect() {
    GError* raw = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (service == nullptr) {
      const GErrorPtr failed(raw);
      if (failed != nullptr) {
        logging::write("{} no Secret Service: {}", log_tag,
                       failed->message != nullptr ? failed->message : "");
      }
      return std::unexpected(unavailable(no_service_text));
    }
    return service;
  }

  // The default collection; when there is none, one made by the Secret Service,
  // which asks the user for its password. A cancelled or impossible prompt gives
  // no collection (gnome-keyring then answers with the path "/").
  static Outcome<GObjectPtr<SecretCollection>> default_collection(SecretService* service) {
    GError* raw = nullptr;
    GObjectPtr<SecretCollection> found(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    if (raw != nullptr) {
      const GErrorPtr failed(raw);
      return std::unexpected(from_gerror(failed.get()));
    }
    if (found != nullptr) return found;
    logging::write("{} no default collection: asking the Secret Service to create one", log_tag);
    GObjectPtr<SecretCollection> created(
        secret_collection_create_sync(service, new_collection_label, SECRET_COLLECTION_DEFAULT,
                                      SECRET_COLLECTION_CREATE_NONE, nullptr, &raw));
    const GErrorPtr failed(raw);
    if (created == nullptr) {
      logging::write("{} default collection not created: {}", log_tag,
                     failed != nullptr && failed->message != nullptr ? failed->message
                                                                     : "the prompt was dismissed");
      return std::unexpected(unavailable(no_collection_text));
    }
    logging::write("{} default collection created", log_tag);
    return created;
  }

  // Asks the Secret Service to unlock `object` (its prompt asks the user);
  // whether it is unlocked now.
  static bool unlock(SecretService* service, GDBusProxy* object) {
    GList objects{.data = object, .next = nullptr, .prev = nullptr};
    GList* unlocked = nullptr;
    GError* raw = nullptr;
    const gint count = secret_service_unlock_sync(service, &objects, nullptr, &unlocked, &raw);
    g_list_free_full(unlocked, g_object_unref);
    const GErrorPtr failed(raw);
    if (count <= 0) {
      logging::write("{} not unlocked: {}", log_tag,
                     failed != nullptr && failed->message != nullptr ? failed->message
                                                                     : "the prompt was dismissed");
    }
    return count > 0;
  }

  // Every item at the address, locked ones included (searches never unlock).
  static Outcome<ItemListPtr> search(SecretService* service, const std::string& service_name,
                                     const std::string& account, SecretSearchFlags extra) {
    const GHashTablePtr attrs = attributes(service_name, account);
    GError* raw = nullptr;
    ItemListPtr list(secret_service_search_sync(
        service, item_schema(), attrs.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | extra), nullptr, &raw));
    if (raw != nullptr) {
      const GErrorPtr failed(raw);
      return std::unexpected(from_gerror(failed.get()));
    }
    return list;
  }

  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<Store> secret_service() {
  static const std::shared_ptr<Store> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace platform::secrets
