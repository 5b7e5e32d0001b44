/*
 * Checks how workers report through an unbounded channel: a delivered event brings one repaint
 * call, and an event without a receiver brings none. Events from one sender keep their order even
 * when two threads send at once. Errors travel as Failed events whose message joins the context
 * chain.
 */
#include "runtime/worker/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace morrowtide {
namespace {

// The counter is shared, so callbacks made by separate calls, on different threads, all add to the
// same total.
struct CountingRepaint {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  RepaintCallback callback() const {
    return std::make_shared<const std::function<void()>>([calls = calls] { ++*calls; });
  }
};

TEST(RuntimeEvents, EveryDeliveredEventRepaintsOnceInSenderOrder) {
  auto [tx, rx] = unbounded_channel<WorkerEvent>();
  CountingRepaint repaint;
  constexpr int kPerThread = 500;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    // Each thread owns a copy of the sender, which is gone once the thread has been joined.
    workers.emplace_back([&, events = tx, w]() mutable {
      for (int i = 0; i < kPerThread; ++i) {
        emit_event(events, repaint.callback(),
                   WorkerEvent{WorkerEvent::BuildProgress{std::to_string(w),
                                                          static_cast<uint64_t>(i), 0.5f}});
      }
    });
  }
  for (auto& worker : workers) worker.join();
  { EventSender gone = std::move(tx); }

  std::vector<uint64_t> next(2, 0);
  int received = 0;
  // recv returns nullopt once the channel is empty and its last sender is gone. Had the original
  // sender not been dropped above, this loop would wait forever.
  while (std::optional<WorkerEvent> event = rx.recv()) {
    const auto& progress = std::get<WorkerEvent::BuildProgress>(event->value);
    // The two sources may interleave in any way, but each must count from 0 to 499 without a gap,
    // repeat or swap.
    EXPECT_EQ(progress.generation, next[std::stoi(progress.source_id)]++);
    ++received;
  }
  EXPECT_EQ(received, 2 * kPerThread);
  EXPECT_EQ(repaint.calls->load(), 2 * kPerThread);
}

TEST(RuntimeEvents, EventAfterReceiverIsGoneIsDroppedWithoutRepaint) {
  auto [tx, rx] = unbounded_channel<WorkerEvent>();
  CountingRepaint repaint;
  { Receiver<WorkerEvent> gone = std::move(rx); }
  emit_event(tx, repaint.callback(), WorkerEvent{WorkerEvent::Failed{1, "x", "s"}});
  send_error_event(tx, repaint.callback(), "s", std::nullopt, Error("y"));
  EXPECT_EQ(repaint.calls->load(), 0);
}

TEST(RuntimeEvents, ErrorEventCarriesTheWholeChainOnOneLine) {
  struct Case {
    Error error;
    std::optional<uint64_t> generation;
    std::string message;
  };
  // Each context goes in front of what is already there, so the outermost comes first. Generation
  // 0 must stay distinct from no generation.
  const std::vector<Case> cases = {
      {Error("no CSV paths provided for inspection"), std::nullopt,
       "no CSV paths provided for inspection"},
      {Error("disk full").context("write ready cache manifest"), 7,
       "write ready cache manifest: disk full"},
      {Error("b").context("a").context("outer"), 0, "outer: a: b"},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = unbounded_channel<WorkerEvent>();
    // A null repaint callback is allowed; the event is still delivered.
    send_error_event(tx, nullptr, "source", c.generation, c.error);
    std::optional<WorkerEvent> event = rx.recv();
    ASSERT_TRUE(event);
    const auto& failed = std::get<WorkerEvent::Failed>(event->value);
    EXPECT_EQ(failed.message, c.message);
    EXPECT_EQ(failed.generation, c.generation);
    EXPECT_EQ(failed.source_id, "source");
  }
}

}  // namespace
}  // namespace morrowtide
