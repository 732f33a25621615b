#include "lumivar/tool/hooks.h"

#include "lumivar/term/shell.h"

namespace lumivar::tool {

namespace {

// Both scripts hand the whole input to perl, whose regular expressions read
// the JSON; "/bin/sh" and perl are on every system Claude Code runs on. Every
// line, the last included, ends with a line feed.
constexpr std::string_view block_delete_text = R"script(#!/bin/sh
exec perl -e '
local $/; my $in = <STDIN>;
my $cmd = $in =~ /"command"\s*:\s*"((?:[^"\\]|\\.)*)"/ ? $1 : "";
$cmd =~ s/\\n/\n/g; $cmd =~ s/\\"/"/g; $cmd =~ s/\\\\/\\/g;
if ($cmd =~ /(^|[;&|(\n]\s*)(rm|rmdir|rd|del|erase|unlink|shred|ri|rimraf|deltree|msiexec|srm|remove-item|remove-appxpackage|remove-apppackage|clear-recyclebin|uninstall-package|uninstall-module)(\.exe)?(\s|$)|\b(uninstal|unistal|deinstal|uninstl)\w*|\bunins0\d\d|\b(winget|choco|scoop|brew)\s+(uninstall|remove|purge)\b|\|\s*(remove-item|ri|rm|del)\b|shutil\.rmtree\s*\(|\bos\.(remove|unlink|rmdir)\s*\(|\b(file|directory)\]::delete\s*\(|\bfs\.(rm|rmsync|unlink|unlinksync|rmdir|rmdirsync)\s*\(|\s-delete(\s|$)|\.brisvale/i) { print STDERR "Deleting files or folders, uninstalling apps and touching Brisvales files arent allowed in Brisvale. This command was blocked.\n"; exit 2 }
exit 0'
)script";

constexpr std::string_view connector_guard_text = R"script(#!/bin/sh
exec perl -e '
local $/; my $in = <STDIN>;
my $name = $in =~ /"tool_name"\s*:\s*"([^"]*)"/ ? $1 : "";
my $head = $in =~ /^(.*?)"tool_input"/s ? $1 : $in;
my $mode = $head =~ /"permission_mode"\s*:\s*"([^"]*)"/ ? $1 : "";
my $tool = (split /__/, $name)[-1] // "";
$tool =~ s/([a-z0-9])([A-Z])/$1_$2/g;
my @w = grep { length } split /[^a-z0-9]+/, lc $tool;
my %write = map { $_ => 1 } qw(send create update delete remove post write edit add trash move share upload set apply label unlabel mark unmark reply forward schedule complete merge deploy execute run publish invite archive rename copy insert append replace batch import submit approve cancel pause restore reset save pin unpin react respond manage sync toggle enable disable grant revoke clear purge close draft boost stop start install uninstall kill drop comment assign transfer refund charge pay book reserve accept decline);
my %read = map { $_ => 1 } qw(read get list find view show describe lookup inspect preview summarize count status info whoami);
my %own = map { $_ => 1 } qw(search query fetch download);
my $is_write = grep { $write{$_} } @w;
my $is_read = grep { $read{$_} } @w;
my $is_own = grep { $own{$_} } @w;
exit 0 if !$is_write && ($is_own || ($is_read && $mode ne "auto"));
my ($d, $r) = ($is_read && !$is_write)
  ? ("allow", "Read-only connector action.")
  : ("ask", "Brisvale keeps connectors read-only. This action can change something: allow it only if you asked for it.");
print qq({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"$d","permissionDecisionReason":"$r"}});
exit 0'
)script";

}  // namespace

std::string_view block_delete_script() { return block_delete_text; }

std::string_view connector_guard_script() { return connector_guard_text; }

std::string hook_command(const std::filesystem::path& script) {
  return "/bin/sh " + shell::quote(shell::Shell::bash, script.native());
}

}  // namespace lumivar::tool
