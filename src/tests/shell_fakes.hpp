/*
 * Replaces the main loop, page view, window and link opener with fakes that touch no real desktop.
 * Calls are recorded in public members, which a test reads afterwards or sets beforehand to steer
 * an answer. ManualMainThread is the only one that holds work back: nothing posted runs until the
 * test calls run_turn or end_delays, which makes the order of events repeatable.
 */
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "main_thread.hpp"
#include "page_view.hpp"
#include "window_host.hpp"

namespace druvanta::testing {

// Keeps posted work until the test runs the loop's next turn, and delayed work until the test
// lets the delays end.
class ManualMainThread : public MainThread {
public:
    void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
    void post_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        // Only noted for the test to check, never waited for; delays[i] belongs to delayed[i].
        delays.push_back(delay);
        delayed.push_back(std::move(work));
    }
    // Runs what waited for a delay before this call, in the order it was posted.
    std::size_t end_delays() {
        delays.clear();
        // Taking the whole list first lets an item post again without disturbing the loop; what it
        // posts waits for the next call. Order is that of posting, not of length: 500 ms posted
        // before 10 ms runs first.
        auto work = std::exchange(delayed, {});
        for (auto& item : work) item();
        return work.size();
    }
    // Runs what was posted before this call; returns how many items ran.
    std::size_t run_turn() {
        // As in end_delays, work posted by a running item lands in the emptied queue and belongs
        // to the next turn.
        auto work = std::exchange(queue, {});
        for (auto& item : work) item();
        return work.size();
    }
    std::deque<std::function<void()>> queue;
    std::vector<std::chrono::milliseconds> delays;
    std::deque<std::function<void()>> delayed;
};

// Scripts are collected, not run, and url is a plain member that a test can change to act out a
// navigation.
class FakeView : public PageView {
public:
    FakeView(std::string label, std::string url) : view_label(std::move(label)), url(std::move(url)) {}
    std::string label() const override { return view_label; }
    std::string current_url() const override { return url; }
    void run_script(const std::string& script) override { scripts.push_back(script); }
    std::string view_label;
    std::string url;
    std::vector<std::string> scripts;
};

class FakeWindow : public WindowControls {
public:
    void close() override { actions.push_back("close"); }
    void minimize() override { actions.push_back("minimize"); }
    void maximize() override { actions.push_back("maximize"); maximized = true; }
    void unmaximize() override { actions.push_back("unmaximize"); maximized = false; }
    // Goes through the two methods above, so the log shows "maximize" or "unmaximize" and never a
    // toggle.
    void toggle_maximize() override { maximized ? unmaximize() : maximize(); }
    // The attempt is logged even when button_held is false and the drag is refused.
    bool start_dragging() override { actions.push_back("drag"); return button_held; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return false; }
    Size inner_size() const override { return {1440, 900}; }
    Position outer_position() const override { return {240, 90}; }
    double scale_factor() const override { return 2.0; }
    bool prefers_dark() const override { return true; }
    std::string title() const override { return "Druvanta"; }
    std::vector<std::string> actions;
    bool maximized = false;
    bool button_held = true;
};

// Opens nothing. The two lists are separate, so the order between a link and a revealed path is
// not kept.
class FakeOpener : public LinkOpener {
public:
    void open_url(const std::string& url) override { opened.push_back(url); }
    void reveal_item_in_dir(const std::string& path) override { revealed.push_back(path); }
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

}  // namespace druvanta::testing
