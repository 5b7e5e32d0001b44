/*
 * Exercises bounded and unbounded channels from both ends: what sends and receives report when the
 * queue is full, empty or cut off from its other side, and how a waiting send is released. A test
 * retires one side by moving its last handle into a local of an inner block, whose closing brace
 * destroys it. The blocking tests run a producer thread and use wait_for_blocked_sender, not a
 * sleep, to know that it is waiting before they go on.
 */
#include "platform/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace morrowtide {
namespace {

TEST(Channel, TrySendTellsSentFullAndDisconnectedApart) {
  auto [tx, rx] = bounded_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  EXPECT_EQ(tx.try_send(3), TrySend::Full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(4), TrySend::Sent);
  { Receiver<int> gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(5), TrySend::Disconnected);
  EXPECT_FALSE(tx.send(6));
}

TEST(Channel, QueuedValuesArriveBeforeDisconnection) {
  auto [tx, rx] = unbounded_channel<std::string>();
  tx.send("a");
  Sender<std::string> second = tx;
  second.send("b");
  { Sender<std::string> gone = std::move(tx); }
  std::optional<std::string> value;
  EXPECT_EQ(rx.try_recv(value), TryRecv::Received);
  EXPECT_EQ(value, "a");
  EXPECT_EQ(rx.try_recv(value), TryRecv::Received);
  EXPECT_EQ(value, "b");
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);  // a sender is still alive
  second.send("c");
  { Sender<std::string> gone = std::move(second); }
  EXPECT_EQ(rx.recv(), "c");
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv(value), TryRecv::Disconnected);
}

TEST(Channel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> sent{false};
  // Moving tx in leaves the thread with the only live sender, so the last recv below can return
  // nullopt once the thread's closure is gone. A live sender kept here would leave that recv
  // waiting.
  std::thread producer([&, tx = std::move(tx)]() mutable { sent = tx.send(2); });
  ASSERT_TRUE(rx.wait_for_blocked_sender(std::chrono::seconds(60)));
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  producer.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, BlockedSenderFailsWhenReceiverGoes) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<int> outcome{-1};
  std::thread producer([&] { outcome = tx.send(2) ? 1 : 0; });
  ASSERT_TRUE(rx.wait_for_blocked_sender(std::chrono::seconds(60)));
  { Receiver<int> gone = std::move(rx); }
  producer.join();
  EXPECT_EQ(outcome.load(), 0);
}

TEST(Channel, ManyProducersDeliverEverythingInPerSenderOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  auto [tx, rx] = bounded_channel<std::pair<int, int>>(4);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx]() mutable {
      for (int i = 0; i < kPerProducer; ++i) tx.send({p, i});
    });
  }
  { Sender<std::pair<int, int>> gone = std::move(tx); }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  // Ends only when the queue is empty and each producer's copy of tx is gone, which is why the
  // original is dropped first.
  while (auto message = rx.recv()) {
    // next[p] is the number due from producer p, so a lost, repeated or reordered message fails
    // here.
    EXPECT_EQ(message->second, next[message->first]++);
    ++received;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kPerProducer);
}

}  // namespace
}  // namespace morrowtide
