/*
 * Copies a write's bytes to the output while following them through the tab's LineGuard, and
 * decides at an Enter outside a paste whether the collected line may go. LineGuard outlives the
 * write, so a line, an escape sequence or a paste may be split over several writes. Run lives for
 * one write and holds its output, the commit point and the agent probe's answer.
 */
#include "lumivar/term/guard_line.h"

#include "core/utf8.h"

namespace lumivar::guard {

namespace {

// The keys that drop a refused line: Ctrl-U where an agent program reads the
// line; Ctrl-E Ctrl-U (end of line, then kill to its start) where a shell does.
constexpr std::string_view drop_in_agent = "\x15";
constexpr std::string_view drop_in_shell = "\x05\x15";

// One write's run: the output so far, where the last commit left it, and what
// the write has learnt about the tab.
class Run {
 public:
  Run(LineGuard& guard, const std::function<bool()>& agent_runs)
      : guard_(guard), agent_runs_(agent_runs) {}

  void feed(std::string_view bytes, char32_t c) {
    switch (guard_.escape) {
      case LineGuard::Escape::after_esc:
        if (c == U'O' || c == U'[') {
          guard_.escape = LineGuard::Escape::in_sequence;
          guard_.parameters.clear();
        } else {
          guard_.escape = LineGuard::Escape::none;
        }
        out_.output += bytes;
        return;
      case LineGuard::Escape::in_sequence:
        guard_.parameters += bytes;
        if (c >= 0x40 && c <= 0x7E) {
          // `parameters` includes the closing byte by now: ESC [ 2 0 0 ~ leaves "200~", since the
          // digits lie below 0x40 and "~" (0x7E) ends the sequence.
          if (guard_.parameters == "200~") guard_.paste = true;
          if (guard_.parameters == "201~") guard_.paste = false;
          guard_.parameters.clear();
          guard_.escape = LineGuard::Escape::none;
        }
        out_.output += bytes;
        return;
      case LineGuard::Escape::none:
        break;
    }
    if (c == U'\x03' || c == U'\x15') {
      guard_.line.clear();
      out_.output += bytes;
      // Without this commit, a later refusal in the same write would cut away the key that emptied
      // the line.
      commit();
    } else if (c == U'\x08' || c == U'\x7f') {
      core::utf8::drop_last_char(guard_.line);
      out_.output += bytes;
    } else if (c == U'\n' || c == U'\r') {
      enter(bytes);
    } else if (c == U'\x1b') {
      guard_.escape = LineGuard::Escape::after_esc;
      out_.output += bytes;
    } else if (c < 0x20 || (c >= 0x80 && c <= 0x9F)) {
      out_.output += bytes;
    } else {
      guard_.line += bytes;
      out_.output += bytes;
    }
  }

  Guarded finish() { return std::move(out_); }

 private:
  void commit() { committed_ = out_.output.size(); }

  void enter(std::string_view bytes) {
    if (guard_.paste) {
      // A line end inside a paste is no Enter, so the check comes later on the joined text; the
      // space keeps "a\nb" two words.
      guard_.line += ' ';
      out_.output += bytes;
      return;
    }
    std::optional<Refusal> verdict = check(guard_.line);
    std::string_view replacement;
    if (verdict) {
      if (!agent_running_) agent_running_ = agent_runs_ && agent_runs_();
      if (*agent_running_) {
        replacement = drop_in_agent;
      } else {
        replacement = drop_in_shell;
        verdict = check_without_agent(guard_.line);
      }
    }
    guard_.line.clear();
    if (!verdict) {
      out_.output += bytes;
      commit();
      return;
    }
    // Characters of earlier writes are already sent, so the cut alone is not enough and the drop
    // keys must follow. With "ls\r" and a refused line in one write, the output shrinks to 3
    // bytes, then takes the keys.
    out_.output.resize(committed_);
    out_.output += replacement;
    commit();
    if (!out_.refusal) out_.refusal = verdict;
  }

  LineGuard& guard_;
  const std::function<bool()>& agent_runs_;
  Guarded out_;
  std::size_t committed_ = 0;
  std::optional<bool> agent_running_;
};

}  // namespace

Guarded run(LineGuard& guard, std::string_view data, const std::function<bool()>& agent_runs) {
  Run run(guard, agent_runs);
  while (!data.empty()) {
    const core::utf8::Char c = core::utf8::next_char(data);
    run.feed(data.substr(0, c.bytes), c.code_point);
    data.remove_prefix(c.bytes);
  }
  return run.finish();
}

}  // namespace lumivar::guard
