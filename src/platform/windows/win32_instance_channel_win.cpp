/*
 * Makes one process the instance for a name and lets later starts deliver their message to it.
 * claim() alternates between trying the mutex and hand_over(), which finds the instance's window
 * by class name and sends it a WM_COPYDATA. On the other side listen() makes that window, and
 * window_procedure() passes the data to take_copy_data(), whose result travels back as the
 * sender's answer. listen() takes no part in choosing the instance, so claim() has to come first.
 */
#include "win32_instance_channel.hpp"

#include <sddl.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "druvanta/utf16.hpp"
#include "messages.hpp"

namespace druvanta::windows_shell {

using namespace std::chrono_literals;

namespace {

// Marks a WM_COPYDATA as a later start's message ("DRVL"): other senders' data is not read.
constexpr ULONG_PTR kHandoverTag = 0x4452564c;
// Bounds one delivery attempt. claim() looks at its deadline only between attempts, so with a
// patience of 20 s an attempt begun at 19 s can last until 29 s.
constexpr UINT kSendTimeoutMs = 10000;

// The user's SID as text ("S-1-5-21-..."); empty when the token cannot be read, and the name
// then stands for every user of the session.
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring text;
    // The first call has no buffer and fails as expected, leaving the needed byte count here; 44
    // bytes, say, become (44 + 7) / 8 = 6 words.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // Whole words: TOKEN_USER holds pointers.
    std::vector<unsigned long long> buffer((size + sizeof(unsigned long long) - 1) / sizeof(unsigned long long));
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* sid = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            ::LocalFree(sid);
        }
    }
    ::CloseHandle(token);
    return text;
}

std::wstring window_class(const std::wstring& name) { return L"Druvanta.Instance." + name; }

}  // namespace

Win32InstanceChannel::Win32InstanceChannel(const std::string& identifier, std::chrono::milliseconds patience)
    : m_name(utf16_from_utf8(identifier) + L"." + user_sid()), m_patience(patience) {}

Win32InstanceChannel::~Win32InstanceChannel() {
    if (m_window != nullptr) ::DestroyWindow(m_window);
    if (m_mutex != nullptr) ::CloseHandle(m_mutex);
}

std::expected<InstanceChannel::Claim, std::string> Win32InstanceChannel::claim(std::string_view message) {
    // An oversized message goes out empty: take_copy_data() would refuse it with FALSE, and this
    // start would retry in vain until the deadline.
    if (message.size() > kMaxMessageBytes) message = {};
    m_mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + m_name).c_str());
    if (m_mutex == nullptr) {
        return std::unexpected("cannot create the instance's mutex (os error " + std::to_string(::GetLastError()) + ")");
    }
    const auto deadline = std::chrono::steady_clock::now() + m_patience;
    for (;;) {
        // Abandoned: the instance ended without letting go; this process takes over.
        const DWORD waited = ::WaitForSingleObject(m_mutex, 0);
        // Ownership belongs to the calling thread, so that thread must live as long as the
        // instance; once it ended, a later start could become First as well.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return Claim::First;
        if (hand_over(message)) return Claim::HandedOver;
        // Checked last, so even a patience of zero gets one try at the mutex and one at the
        // window.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("the Druvanta window that runs for this user did not answer");
        }
        std::this_thread::sleep_for(100ms);
    }
}

bool Win32InstanceChannel::hand_over(std::string_view message) const {
    const HWND target = ::FindWindowExW(HWND_MESSAGE, nullptr, window_class(m_name).c_str(), nullptr);
    if (target == nullptr) return false;
    DWORD process = 0;
    ::GetWindowThreadProcessId(target, &process);
    // This start was the user's last input; without leave the window could only flash.
    ::AllowSetForegroundWindow(process);
    COPYDATASTRUCT data{kHandoverTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
    DWORD_PTR taken = FALSE;
    // A nonzero return only says that the window answered in time; taken tells whether
    // take_copy_data() accepted the message. Either failure makes claim() try again until its
    // deadline.
    return ::SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                 kSendTimeoutMs, &taken) != 0 &&
           taken == TRUE;
}

void Win32InstanceChannel::listen(std::function<void(std::string)> on_message) {
    m_on_message = std::move(on_message);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const std::wstring class_name = window_class(m_name);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32InstanceChannel::window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name.c_str();
    ::RegisterClassExW(&window_class);
    m_window = ::CreateWindowExW(0, class_name.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (m_window == nullptr) {
        std::fprintf(stderr, "%s\n",
                     messages::instance_unavailable("cannot create the instance's window (os error " +
                                                    std::to_string(::GetLastError()) + ")")
                         .c_str());
    }
}

LRESULT CALLBACK Win32InstanceChannel::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The first chance to store the pointer that listen() passed; a message before it finds null.
    // It still goes on to DefWindowProcW, because a zero result here would cancel the window.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32InstanceChannel*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32InstanceChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr && lparam != 0) {
        return self->take_copy_data(*reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32InstanceChannel::take_copy_data(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandoverTag) return FALSE;
    if (data.cbData > kMaxMessageBytes || (data.cbData > 0 && data.lpData == nullptr)) {
        std::fprintf(stderr, "%s\n", messages::handover_ignored("a message that was too long").c_str());
        return FALSE;
    }
    // The data lives only until this message returns.
    std::string message(static_cast<const char*>(data.lpData), data.cbData);
    // The sender waits inside its call until this returns; a callback that outlasts kSendTimeoutMs
    // makes it count the handover as failed and possibly send the message again.
    if (m_on_message) m_on_message(std::move(message));
    return TRUE;
}

}  // namespace druvanta::windows_shell
