#include "lumivar/send/sending.h"

#include "lumivar/term/state.h"

namespace lumivar {

std::optional<Sending> Sending::begin(std::shared_ptr<LumivarState> state, std::string id) {
  if (!state->begin_sending(id)) return std::nullopt;
  return Sending(std::move(state), std::move(id));
}

Sending::~Sending() {
  if (state_ != nullptr) state_->end_sending(id_);
}

}  // namespace lumivar
