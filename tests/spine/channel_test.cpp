/*
 * Checks a channel with many senders and one receiver: order, the different empty results, and
 * what happens when either end goes away. The tests drop an end by moving it into a short-lived
 * local, since closing depends on the last sender being destroyed. Values already queued must
 * still arrive before Closed is reported.
 */
#include "engine/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsEachProducersOrder) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns a copy of the sender. The original is dropped after the loop; otherwise
        // recv below would wait forever instead of returning Closed.
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(tx.send(t * kPerThread + i));
        });
    }
    { auto drop = std::move(tx); }
    // Starts at -1 because 0 is the first value of thread 0.
    std::vector<int> last(4, -1);
    int received = 0;
    for (;;) {
        auto v = rx.recv();
        if (!v) {
            EXPECT_EQ(v.error(), RecvError::Closed);
            break;
        }
        // Value 4001 came from thread 2, as its item 1.
        const int t = *v / kPerThread;
        EXPECT_GT(*v, last[t]);
        last[t] = *v;
        ++received;
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(received, 4 * kPerThread);
}

TEST(Channel, EmptyTimeoutAndClosed) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(rx.recv_for(1ms).error(), RecvError::Timeout);
    tx.send(1);
    auto copy = tx;
    { auto drop = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty) << "a copy of the sender is still alive";
    copy.send(2);
    { auto drop = std::move(copy); }
    EXPECT_EQ(rx.recv().value(), 2) << "queued values outlive the senders";
    EXPECT_EQ(rx.recv().error(), RecvError::Closed);
    // Closed comes back in place of Timeout when no sender is left.
    EXPECT_EQ(rx.recv_for(1s).error(), RecvError::Closed);
}

TEST(Channel, DrainLatestTakesEverythingAndKeepsTheNewest) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(drain_latest(rx), std::nullopt);
    for (int i = 1; i <= 3; ++i) tx.send(i);
    EXPECT_EQ(drain_latest(rx), 3);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty) << "the older values are taken too";
}

TEST(Channel, DroppingTheReceiverWakesNobodyAndRefusesSends) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.connected());
    tx.send("queued");
    { auto drop = std::move(rx); }
    EXPECT_FALSE(tx.connected());
    EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, RecvWaitsForAWorker) {
    auto [tx, rx] = make_channel<int>();
    std::thread worker([tx = std::move(tx)] { tx.send(42); });
    // The ten seconds are only an upper limit; the value ends the wait.
    EXPECT_EQ(rx.recv_for(10s).value(), 42);
    worker.join();
    EXPECT_EQ(rx.recv_for(10s).error(), RecvError::Closed);
}

}  // namespace
}  // namespace tarnwick
