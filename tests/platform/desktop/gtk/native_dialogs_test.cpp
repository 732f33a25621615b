// The GTK back end's native file panels on the recording desktop, without a
// display: what they answer before any panel can be shown.
#include "platform/desktop/gtk/native_dialogs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "support/fake_desktop.h"

namespace {

namespace dialog = platform::desktop::dialog;
using namespace std::chrono_literals;

TEST(dialog, native_panels_refuse_to_wait_on_the_main_thread) {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  const auto panels = dialog::native(desktop);
  EXPECT_EQ(panels->save_file({}).error(), dialog::main_thread_text);
  EXPECT_EQ(panels->open_file({}).error(), dialog::main_thread_text);
  EXPECT_EQ(desktop->operation_count(), 0u);
}

TEST(dialog, native_panels_without_a_display_answer_an_error_from_the_main_loop) {
  // This process never opened a GTK display: the panel cannot be shown, and
  // the worker hears so once the main loop has run the request.
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  const auto panels = dialog::native(desktop);
  auto answer = std::async(std::launch::async, [&] { return panels->open_file({}); });
  // The fake's loop runs only when pumped: pump until the worker has its answer.
  while (answer.wait_for(0s) != std::future_status::ready) {
    desktop->run_pending();
    std::this_thread::yield();
  }
  EXPECT_EQ(answer.get().error(), dialog::no_display_text);
}

TEST(dialog, native_panels_after_the_main_loop_ended) {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  desktop->quit();
  desktop->run();
  const auto panels = dialog::native(desktop);
  auto answer = std::async(std::launch::async, [&] { return panels->save_file({}); });
  EXPECT_EQ(answer.get().error(), platform::desktop::loop_ended_text);
}

}  // namespace
