#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "single_instance.hpp"

namespace druvanta::windows_shell {

// The user's one instance on Windows. A mutex in the session's Local\ namespace, named after
// the identifier and the user's SID, decides which process is the instance; it holds the mutex
// until it ends, and the system frees it then however the process ended. The instance listens
// on a message-only window of a class named the same way; a later start finds it, lets it come
// to the front (AllowSetForegroundWindow) and hands its message over by WM_COPYDATA.
class Win32InstanceChannel final : public InstanceChannel {
public:
    // A later start waits up to patience for a running instance that is still starting (its
    // mutex taken, its window not made yet).
    explicit Win32InstanceChannel(const std::string& identifier,
                                  std::chrono::milliseconds patience = std::chrono::seconds(20));
    ~Win32InstanceChannel() override;
    Win32InstanceChannel(const Win32InstanceChannel&) = delete;
    Win32InstanceChannel& operator=(const Win32InstanceChannel&) = delete;

    std::expected<Claim, std::string> claim(std::string_view message) override;
    // Messages arrive on the thread that called this, through its message loop.
    void listen(std::function<void(std::string)> on_message) override;

private:
    bool hand_over(std::string_view message) const;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT take_copy_data(const COPYDATASTRUCT& data);

    std::wstring m_name;
    std::chrono::milliseconds m_patience;
    HANDLE m_mutex = nullptr;
    HWND m_window = nullptr;
    std::function<void(std::string)> m_on_message;
};

}  // namespace druvanta::windows_shell
