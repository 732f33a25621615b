#include "app_context/context.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "app_context/bundle.h"
#include "app_context/detail/capabilities.h"
#include "app_context/detail/identity.h"
#include "app_context/detail/plugins.h"
#include "app_context/detail/security.h"
#include "app_context/detail/serving.h"

namespace app_context {

namespace {

// What the asset source needs, shared so that the source may outlive the Context.
struct Served {
  // The policy header of each HTML document, computed once: the bundle and the
  // policy never change.
  std::map<std::string, std::string, std::less<>> document_policies;
  std::string fallback_policy;  // for a document path that is not embedded
};

std::string policy_of(const SecurityConfig& security, std::string_view document_path) {
  std::vector<std::string_view> digests(script_file_digests().begin(), script_file_digests().end());
  for (std::string_view digest : inline_script_digests(document_path)) digests.push_back(digest);
  return detail::document_policy(security, digests);
}

}  // namespace

struct Context::Impl {
  detail::Identity identity;
  std::vector<WindowDefinition> windows;
  SecurityConfig security;
  detail::PluginSettings plugins;
  detail::Authority authority;
  std::shared_ptr<const Served> served;
};

Context::Context(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

const std::string& Context::product_name() const { return impl_->identity.product_name; }
const std::optional<std::string>& Context::main_binary_name() const {
  return impl_->identity.main_binary_name;
}
const std::string& Context::version() const { return impl_->identity.version; }
const std::string& Context::identifier() const { return impl_->identity.identifier; }
const PackageInfo& Context::package_info() const { return impl_->identity.package; }
const std::vector<std::string>& Context::bundle_icons() const {
  return impl_->identity.bundle_icons;
}

const std::vector<WindowDefinition>& Context::windows() const { return impl_->windows; }

const WindowDefinition* Context::find_window(std::string_view label) const {
  for (const WindowDefinition& window : impl_->windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

const SecurityConfig& Context::security() const { return impl_->security; }
const BuildConfig& Context::build() const { return impl_->identity.build; }

std::string Context::document_policy(std::string_view html_path) const {
  std::string path(html_path);
  if (!path.starts_with('/')) path.insert(0, 1, '/');
  const auto it = impl_->served->document_policies.find(path);
  if (it != impl_->served->document_policies.end()) return it->second;
  return policy_of(impl_->security, path);
}

const nlohmann::json* Context::plugin_settings(std::string_view plugin) const {
  const auto it = impl_->plugins.find(plugin);
  return it == impl_->plugins.end() ? nullptr : &it->second;
}

std::vector<std::string> Context::plugin_names() const {
  std::vector<std::string> names;
  for (const auto& [name, settings] : impl_->plugins) names.push_back(name);
  return names;
}

Result<Grant> Context::check_access(std::string_view command_key, const Caller& caller) const {
  return detail::check_access(impl_->authority, command_key, caller);
}

Status Context::check_url(const Grant& grant, std::string_view url) const {
  return detail::check_url(impl_->authority, grant, url);
}

platform::desktop::AssetSource Context::asset_source() const {
  return [served = impl_->served](std::string_view path) {
    return detail::serve(path, read_asset, [&served](std::string_view document) {
      const auto it = served->document_policies.find(document);
      return it != served->document_policies.end() ? it->second : served->fallback_policy;
    });
  };
}

Context generate() {
  auto impl = std::make_unique<Context::Impl>();
  impl->identity = detail::identity();
  impl->windows = detail::window_table();
  impl->security = detail::security_config();
  impl->plugins = detail::plugin_settings();
  impl->authority = detail::resolve_grants();

  auto served = std::make_shared<Served>();
  for (const StoredFile& file : stored_files()) {
    if (file.path.ends_with(".html"))
      served->document_policies.emplace(std::string(file.path),
                                        policy_of(impl->security, file.path));
  }
  served->fallback_policy = policy_of(impl->security, "");
  impl->served = std::move(served);
  return Context(std::move(impl));
}

}  // namespace app_context
