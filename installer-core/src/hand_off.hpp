#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace druvanta {

// A bounded queue that hands items from the threads that make them to the threads that use
// them: blocks of an archive, batches of small files, file jobs, freed blocks on their way back.
// put() waits while limit items are waiting, take() while none is. end() says no more items
// come: take() then drains what waits and answers none. close() says no more items are wanted:
// what waits is dropped, put() refuses from then on and take() answers none at once. Takers may
// report the items they finished with done(), so that a maker can wait for every item it put to
// be finished (wait_drained()). Every call may come from any thread.
template <typename T> class HandOff {
public:
    explicit HandOff(std::size_t limit) : m_limit(std::max<std::size_t>(limit, 1)) {}
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    // Waits for room, then queues item and answers true. Answers false when the queue is closed
    // (or ended): item is then left as it was, for the caller to reuse or drop.
    [[nodiscard]] bool put(T&& item) {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_closed || m_ended || m_items.size() < m_limit; });
        if (m_closed || m_ended) return false;
        m_items.push_back(std::move(item));
        ++m_unfinished;
        m_ready.notify_one();
        return true;
    }

    // Queues every item in order, each waiting for room, with one wake-up for the takers; the
    // items are moved out and items cleared. False when the queue closed on the way (what was
    // not queued is dropped).
    bool put_all(std::vector<T>& items) {
        bool queued = true;
        {
            std::unique_lock lock(m_mutex);
            for (T& item : items) {
                m_room.wait(lock, [this] { return m_closed || m_ended || m_items.size() < m_limit; });
                if (m_closed || m_ended) {
                    queued = false;
                    break;
                }
                m_items.push_back(std::move(item));
                ++m_unfinished;
                if (m_items.size() == m_limit) m_ready.notify_all();
            }
        }
        items.clear();
        m_ready.notify_all();
        return queued;
    }

    // Waits for an item and takes it; none once the queue is closed, or ended and empty.
    [[nodiscard]] std::optional<T> take() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || m_ended || !m_items.empty(); });
        if (m_closed || m_items.empty()) return std::nullopt;
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        m_room.notify_one();
        return item;
    }

    // An item when one waits; none at once otherwise.
    [[nodiscard]] std::optional<T> try_take() {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_items.empty()) return std::nullopt;
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        m_room.notify_one();
        return item;
    }

    // Waits for items and moves a share of them into into: what waits divided by shares, at
    // least one, at most most, so that other takers find work too. Answers how many were taken
    // (0 once the queue is closed, or ended and empty).
    std::size_t take_share(std::vector<T>& into, std::size_t shares, std::size_t most) {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || m_ended || !m_items.empty(); });
        if (m_closed || m_items.empty()) return 0;
        const std::size_t count = std::clamp<std::size_t>(m_items.size() / std::max<std::size_t>(shares, 1), 1,
                                                          std::max<std::size_t>(most, 1));
        for (std::size_t i = 0; i < count; ++i) {
            into.push_back(std::move(m_items.front()));
            m_items.pop_front();
        }
        m_room.notify_all();
        return count;
    }

    // Reports that count items taken are finished with.
    void done(std::size_t count = 1) {
        std::lock_guard lock(m_mutex);
        m_unfinished -= std::min(count, m_unfinished);
        if (m_unfinished == 0) m_drained.notify_all();
    }

    // Waits until every item put was taken and reported done (or the queue was closed).
    void wait_drained() {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return m_closed || m_unfinished == 0; });
    }

    // No more items come: takers drain what waits, then are answered none.
    void end() {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_ready.notify_all();
        m_room.notify_all();
    }

    // No more items are wanted: what waits is dropped, and every waiting call returns.
    void close() {
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            dropped.swap(m_items);
            m_unfinished = 0;
            m_ready.notify_all();
            m_room.notify_all();
            m_drained.notify_all();
        }
    }

private:
    const std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ready;    // an item was queued, or the queue ended or closed
    std::condition_variable m_room;     // an item was taken, or the queue ended or closed
    std::condition_variable m_drained;  // every item was finished with, or the queue closed
    std::deque<T> m_items;
    std::size_t m_unfinished = 0;  // put and not yet reported done
    bool m_ended = false;
    bool m_closed = false;
};

}  // namespace druvanta
