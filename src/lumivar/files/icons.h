// Type names and icons of file-browser items, by icon key ("dir:" for folders,
// "ext:" and the lowercase extension for everything else). One process-wide
// cache holds each key's type information from its first use until the process
// ends. This system draws no icon images: every icon is absent, so the
// interface's icon maps stay empty and places and drives carry none.
//
// Threads: any. The cache's mutex is held only to look a key up and to store
// it, never while computing; two threads missing the same key both compute it
// and the later store wins with the same value.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lumivar::icons {

// The type information of one icon key.
struct ShellInfo {
  std::string type_name;            // "File folder", "PDF File", "File"
  std::optional<std::string> icon;  // an image source; always absent here
  friend bool operator==(const ShellInfo&, const ShellInfo&) = default;
};

// The icon key of an item: "dir:" for a folder, else "ext:" and the extension
// ASCII-lowercased.
std::string icon_key(std::string_view extension, bool is_dir);

// The type information for a lowercase extension (empty: none), through the cache.
ShellInfo info_for_ext(std::string_view extension, bool is_dir);

// The cached icon of one file ("file:" and the ASCII-lowercased path); nothing
// stores such keys, so always none.
std::optional<std::string> icon_for_file(std::string_view path);

}  // namespace lumivar::icons
