#include "lumivar/send/delivery.h"

#include <filesystem>
#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"
#include "lumivar/context/files.h"
#include "lumivar/context/instructions.h"
#include "lumivar/context/screenshot.h"
#include "lumivar/send/readiness.h"
#include "lumivar/send/screen.h"
#include "lumivar/term/work_dir.h"
#include "lumivar/tool/typing.h"

namespace lumivar {

namespace {

// Separator bytes counted per line in the first send's budget (" | ").
constexpr std::size_t line_separator_bytes = 3;

std::vector<std::string> texts_of(const std::vector<ledger::Line>& lines) {
  std::vector<std::string> texts;
  texts.reserve(lines.size());
  for (const ledger::Line& line : lines) texts.push_back(line.text);
  return texts;
}

// The context text when the mode changed: the full context at the first mode
// known to the tab, else the mode update.
Result<std::optional<std::string>> context_text(const Delivery& delivery,
                                                const std::filesystem::path& folder) {
  if (!delivery.mode_changed) return std::optional<std::string>();
  std::optional<std::string_view> sources;
  if (delivery.sources) sources = *delivery.sources;
  Result<std::string> text = delivery.first_mode
                                 ? context::full_context(folder, delivery.mode_prompt, sources)
                                 : context::mode_update(folder, delivery.mode_prompt, sources);
  if (!text.has_value()) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

// The saved screenshot's full path as text, or none when there is none or it
// could not be saved (logged; the message goes without it).
std::optional<std::string> saved_screenshot(const Delivery& delivery,
                                            const std::filesystem::path& folder) {
  if (!delivery.screenshot_base64) return std::nullopt;
  Result<std::string> name = context::save_screenshot(folder, *delivery.screenshot_base64);
  if (!name.has_value()) {
    logging::write("lumivar: screenshot not saved: {}", name.error());
    return std::nullopt;
  }
  return core::utf8::to_valid((folder / *name).string());
}

}  // namespace

TranscriptPart first_send_part(const std::vector<ledger::Line>& transcript,
                               std::size_t budget_bytes) {
  std::size_t total = 0;
  std::size_t kept = 0;
  for (auto it = transcript.rbegin(); it != transcript.rend(); ++it) {
    const std::size_t cost = it->text.size() + line_separator_bytes;
    if (total + cost > budget_bytes) break;
    total += cost;
    ++kept;
  }
  TranscriptPart part;
  part.form = kept < transcript.size() ? context::Update::Form::tail : context::Update::Form::whole;
  const std::vector<ledger::Line> newest(transcript.end() - static_cast<std::ptrdiff_t>(kept),
                                         transcript.end());
  part.lines = texts_of(newest);
  return part;
}

Result<bool> deliver(term::Session& tab, const Delivery& delivery) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path work, term::work_dir());
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      context::meeting_dir(work, delivery.folder_name));
  BV_TRY(context::write_transcript(folder, texts_of(delivery.transcript)));
  BV_ASSIGN_OR_RETURN(std::optional<std::string> context, context_text(delivery, folder));
  const std::optional<std::string> screenshot = saved_screenshot(delivery, folder);

  // Claude Code takes an image pasted as its path, but not while it works on
  // an answer: then, as for the other programs, the line names the file.
  const bool busy = agent_busy(tab.recent_output(busy_check_bytes));
  bool pasted = false;
  if (screenshot && delivery.agent.kind == tool::ConnectorKind::claude && !busy) {
    BV_TRY(tool::paste_image(tab, *screenshot));
    pasted = true;
  }

  context::Update update;
  update.context = std::move(context);
  update.folder = folder;
  if (delivery.delta.first) {
    TranscriptPart part = first_send_part(delivery.transcript);
    update.form = part.form;
    update.lines = std::move(part.lines);
  } else {
    update.form = context::Update::Form::delta;
    update.new_lines = delivery.delta.new_lines;
    update.corrected = delivery.delta.corrected;
  }
  if (screenshot && !pasted) update.screenshot = screenshot;
  const std::string line = update.line();

  // The reaction is looked for from just before the Enter: the program may
  // answer before the write call has even returned.
  std::chrono::steady_clock::time_point entered;
  if (line.empty()) {
    if (!pasted) return std::unexpected(delivery.nothing_text);
    entered = std::chrono::steady_clock::now();
    BV_TRY(tab.write("\r"));
  } else {
    BV_TRY(tool::type_line(tab, line, &entered));
  }
  if (!agent_reacted(tab, entered, delivery.reaction_limit)) {
    return std::unexpected(std::string(not_taken_text));
  }
  return screenshot.has_value();
}

}  // namespace lumivar
