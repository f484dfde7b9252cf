// An unbounded multi-producer FIFO between a worker thread and the main loop. The mutex
// guards only O(1) pushes and pops, so the loop never waits for a worker's work. Dropping
// every Sender closes the channel for the receiver (after it has taken what is queued);
// dropping the Receiver makes every later send report false.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

enum class RecvError {
    Empty,    // try_recv: nothing queued yet
    Timeout,  // recv_for: nothing arrived in time
    Closed,   // nothing queued and the other end is gone
};

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable took;  // a value was taken, or the receiver is gone
    std::deque<T> queue;
    std::uint64_t sent = 0;   // values queued so far
    std::uint64_t taken = 0;  // values the receiver has taken so far
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value; false when the receiver is gone (the value is dropped).
    bool send(T value) const { return send_numbered(std::move(value)) != 0; }

    // As send, but answers the value's number in the order of everything the channel carried
    // (from 1), or 0 when the receiver is gone.
    std::uint64_t send_numbered(T value) const {
        if (!state_) return 0;
        std::uint64_t number;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return 0;
            state_->queue.push_back(std::move(value));
            number = ++state_->sent;
        }
        state_->ready.notify_one();
        return number;
    }

    // True once the receiver has taken the value of that number, or is gone.
    bool taken(std::uint64_t number) const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive || state_->taken >= number;
    }

    // Waits up to `timeout` until taken(number); answers taken(number).
    template <class Rep, class Period>
    bool wait_taken(std::uint64_t number, std::chrono::duration<Rep, Period> timeout) const {
        if (!state_) return true;
        std::unique_lock lock(state_->mutex);
        return state_->took.wait_for(lock, timeout,
                                     [&] { return !state_->receiver_alive || state_->taken >= number; });
    }

    // True while a receiver exists.
    bool connected() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    void release() noexcept {
        if (!state_) return;
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::lock_guard lock(state_->mutex);
        return pop_locked(RecvError::Empty);
    }

    // Takes everything queued, in order, at one moment: a sender that waits for what it sent
    // to be taken cannot slip another value into the same batch.
    std::vector<T> take_all() {
        std::vector<T> out;
        if (!state_) return out;
        std::lock_guard lock(state_->mutex);
        out.reserve(state_->queue.size());
        for (T& value : state_->queue) out.push_back(std::move(value));
        state_->taken += state_->queue.size();
        state_->queue.clear();
        state_->took.notify_all();
        return out;
    }

    // Waits for a value; Closed once every sender is gone and nothing is queued.
    std::expected<T, RecvError> recv() {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked(RecvError::Closed);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop_locked(RecvError::Timeout);
    }

    explicit operator bool() const { return state_ != nullptr; }

private:
    std::expected<T, RecvError> pop_locked(RecvError when_empty) {
        if (!state_->queue.empty()) {
            T value = std::move(state_->queue.front());
            state_->queue.pop_front();
            ++state_->taken;
            state_->took.notify_all();
            return value;
        }
        if (state_->senders == 0) return std::unexpected(RecvError::Closed);
        return std::unexpected(when_empty);
    }

    void release() noexcept {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);  // destroyed outside the lock
        }
        state_->took.notify_all();
        state_.reset();
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// Takes everything waiting, without blocking, and gives the newest of it (none when nothing was).
template <class T>
std::optional<T> drain_latest(Receiver<T>& receiver) {
    std::optional<T> latest;
    while (auto value = receiver.try_recv()) latest = std::move(*value);
    return latest;
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tarnwick
