#include "core/detail/async_parked.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cassert>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace core::async::detail {

namespace asio = boost::asio;
using boost::system::error_code;
using Resume = std::move_only_function<void(error_code)>;

// The armed ops of one execution context. Shared with the ops themselves, so a
// late finish() never touches a destroyed service.
struct ParkCore {
  std::mutex mutex;
  bool shut_down = false;                                                // guarded by mutex
  std::unordered_map<const ParkedOp*, std::shared_ptr<ParkedOp>> armed;  // guarded by mutex
};

namespace {

// Owns the ParkCore of one execution context and drops its armed ops when the
// context shuts down.
//
// Services shut down newest first. This one is created after the scheduler
// and, on purpose, after the strand service, so while its shutdown has not
// run both still accept posted handlers without destroying them inline. A
// wake() posts only under the core mutex and only while the core is not shut
// down, and the context's destruction passes through shutdown(), which takes
// that mutex: so no thread is ever posting to, or holding an executor of, a
// context that is being torn down.
class ParkRegistry final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit ParkRegistry(asio::execution_context& context)
      : asio::execution_context::service(context), core_(std::make_shared<ParkCore>()) {
    asio::use_service<asio::detail::strand_executor_service>(context);
  }

  const std::shared_ptr<ParkCore>& core() const { return core_; }

 private:
  void shutdown() override;

  const std::shared_ptr<ParkCore> core_;
};

asio::execution_context::id ParkRegistry::id;

}  // namespace

struct ParkAccess {
  template <class Handler>
  static void arm(const std::shared_ptr<ParkedOp>& op, Handler handler) {
    const auto executor = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::shared_ptr<ParkCore> core =
        asio::use_service<ParkRegistry>(asio::query(executor, asio::execution::context)).core();
    // The parked coroutine counts as outstanding work of its context. Calling
    // `resume` posts the continuation and leaves nothing behind that refers to
    // the context; it is called under the core mutex (see ParkRegistry).
    std::optional work(asio::prefer(executor, asio::execution::outstanding_work.tracked));
    Resume resume = [handler = std::move(handler), work = std::move(work)](error_code ec) mutable {
      const auto target = asio::prefer(*work, asio::execution::outstanding_work.untracked);
      asio::post(target, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
      work.reset();
    };

    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<ParkedOp>(op)](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (const auto target = weak.lock()) target->finish(asio::error::operation_aborted);
      });
    }

    error_code early_ec;
    {
      std::lock_guard core_lock(core->mutex);
      std::lock_guard lock(op->mutex_);
      switch (op->state_) {
        case ParkedOp::State::idle:
          if (!core->shut_down) {
            op->state_ = ParkedOp::State::armed;
            op->resume_ = std::move(resume);
            op->core_ = core;
            core->armed.emplace(op.get(), op);
            return;
          }
          // The context has shut down: the coroutine is never resumed. Its
          // continuation is destroyed below, outside the locks.
          op->state_ = ParkedOp::State::done;
          break;
        case ParkedOp::State::early:
          op->state_ = ParkedOp::State::done;
          early_ec = op->early_ec_;
          break;
        case ParkedOp::State::armed:
        case ParkedOp::State::done:
          assert(false && "ParkedOp parked twice");
          op->state_ = ParkedOp::State::done;
          early_ec = asio::error::operation_aborted;
          break;
      }
      if (!core->shut_down) {
        resume(early_ec);
        resume = nullptr;
        return;
      }
    }
    // Only reached on a context that has shut down: destroying the
    // continuation destroys the coroutine, outside the locks.
    resume = nullptr;
  }

  static void shut_down(ParkCore& core) {
    std::unordered_map<const ParkedOp*, std::shared_ptr<ParkedOp>> ops;
    std::vector<Resume> dropped;
    {
      std::lock_guard core_lock(core.mutex);
      core.shut_down = true;
      ops.swap(core.armed);
      dropped.reserve(ops.size());
      for (auto& [raw, op] : ops) {
        std::lock_guard lock(op->mutex_);
        if (op->state_ != ParkedOp::State::armed) continue;
        op->state_ = ParkedOp::State::done;
        op->core_.reset();
        dropped.push_back(std::move(op->resume_));
        op->resume_ = nullptr;
      }
    }
    // Destroying a continuation destroys (or schedules the destruction of) its
    // coroutine frame, whose destructors may use primitives and wake other
    // ops: no lock of ours is held here.
    dropped.clear();
  }
};

void ParkRegistry::shutdown() { ParkAccess::shut_down(*core_); }

ParkedOp::ParkedOp() = default;

ParkedOp::~ParkedOp() = default;

bool ParkedOp::wake() { return finish(error_code{}); }

bool ParkedOp::finish(error_code ec) {
  std::shared_ptr<ParkCore> core;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::idle:
        state_ = State::early;
        early_ec_ = ec;
        handed_over_ = !ec;
        return true;
      case State::armed:
        core = core_;
        break;
      case State::early:
      case State::done:
        return false;
    }
  }
  // Armed: take the locks in their order and look again, since the context's
  // shutdown or the cancellation slot may have ended the op in between.
  std::shared_ptr<ParkedOp> self;  // released after the locks
  std::lock_guard core_lock(core->mutex);
  std::lock_guard lock(mutex_);
  if (state_ != State::armed) return false;
  state_ = State::done;
  handed_over_ = !ec;
  core_.reset();
  if (const auto it = core->armed.find(this); it != core->armed.end()) {
    self = std::move(it->second);
    core->armed.erase(it);
  }
  // Under the core mutex: the context cannot finish shutting down meanwhile
  // (see ParkRegistry), and nothing referring to it outlives the lock.
  Resume resume = std::move(resume_);
  resume_ = nullptr;
  resume(ec);
  resume = nullptr;
  return true;
}

bool ParkedOp::withdraw() {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::idle:
      state_ = State::done;
      return false;
    case State::early:
      state_ = State::done;
      return handed_over_;
    case State::armed:
      // park() only throws after it has been resumed, which leaves `armed`.
      assert(false && "withdraw() on a parked op");
      return false;
    case State::done:
      break;
  }
  return handed_over_;
}

boost::asio::awaitable<void> park(std::shared_ptr<ParkedOp> op) {
  // Not a coroutine itself, and the initiation is no temporary inside a
  // co_await expression: g++ 12 destroys such a capturing lambda twice.
  auto initiation = [op = std::move(op)](auto handler) { ParkAccess::arm(op, std::move(handler)); };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(error_code)>(
      std::move(initiation), asio::use_awaitable);
}

}  // namespace core::async::detail
