// The window platform of Windows: Win32 with the WebView2 runtime, the thread's message loop,
// the shell for links and the URL-scheme registration under HKEY_CURRENT_USER.
#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console.hpp"
#include "druvanta/utf16.hpp"
#include "executable_path.hpp"
#include "messages.hpp"
#include "shell_link_opener.hpp"
#include "url_scheme_registration.hpp"
#include "webview2_loader.hpp"
#include "webview2_messages.hpp"
#include "webview2_window.hpp"
#include "win32_instance_channel.hpp"
#include "win32_main_thread.hpp"
#include "windows_setup_launcher.hpp"
#include "window_platform.hpp"

namespace druvanta {

namespace windows_shell {

namespace {

// Whether the error output leads anywhere: a program of the graphical subsystem started from a
// console has none of its own, unless the caller redirected it.
bool has_error_output() {
    const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    return errors != nullptr && errors != INVALID_HANDLE_VALUE && ::GetFileType(errors) != FILE_TYPE_UNKNOWN;
}

// The line on the console of the process that started this one, when there is one and the
// error output leads nowhere else.
void tell_parent_console(const std::wstring& line) {
    if (has_error_output() || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        const std::wstring text = L"\r\n" + line + L"\r\n";
        DWORD written = 0;
        ::WriteConsoleW(console, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(console);
    }
    ::FreeConsole();
}

class Win32WindowPlatform final : public WindowPlatform {
public:
    // The error output carries UTF-8 with "\n" line ends, as the cli's does.
    Win32WindowPlatform() { cli::prepare_standard_streams(); }

    std::vector<std::string> program_arguments(int argc, char** argv) override {
        m_arguments = cli::program_arguments(argc, argv);
        return m_arguments;
    }

    MainThread& main_thread() override { return m_main_thread; }
    LinkOpener& link_opener() override { return m_opener; }
    SetupLauncher* setup_launcher() override { return &m_setup_launcher; }

    std::unique_ptr<InstanceChannel> instance_channel(const AppSettings& settings) override {
        return std::make_unique<Win32InstanceChannel>(settings.identifier);
    }

    std::expected<void, std::string> open_display(const AppSettings& settings) override {
        // Before any window: the taskbar groups this process's windows with the Start-menu
        // entry, which the setup gives the same identifier.
        ::SetCurrentProcessExplicitAppUserModelID(utf16_from_utf8(settings.identifier).c_str());
        // Nothing of the window exists until the runtime is known to work: without it the user
        // gets the reason and where to get the runtime, and nothing else starts.
        auto started = start_window(settings);
        if (!started && !started.error().runtime_fault) return std::unexpected(started.error().reason);
        if (!started) {
            const std::string reason = webview2::messages::runtime_unavailable(started.error().reason);
            report_runtime_unavailable(settings, messages::build_failed(reason));
            return std::unexpected(reason);
        }
        m_window = std::move(*started);
        return {};
    }

    std::unique_ptr<DesktopWindow> create_window(WindowOptions options, EventHub& events) override {
        m_window->prepare(options.user_scripts, events);
        return std::move(m_window);
    }

    std::expected<void, std::string> register_url_scheme(const AppSettings& settings) override {
        return druvanta::register_url_scheme(settings);
    }

    void run_loop(std::function<void()> on_ready) override {
        m_main_thread.run();
        on_ready();
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }

private:
    std::expected<std::unique_ptr<WebView2Window>, WebView2Window::StartError> start_window(const AppSettings& settings) {
        // WebView2 wants a single-threaded apartment and calls back on it.
        if (const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            FAILED(initialised)) {
            return std::unexpected(WebView2Window::StartError{webview2::messages::runtime_failed_to_start(initialised)});
        }
        const auto program = windows::running_executable_path();
        if (!program) return std::unexpected(WebView2Window::StartError{program.error()});
        const auto runtime = webview2::find_webview2_runtime(std::filesystem::path(*program).parent_path());
        if (!runtime) return std::unexpected(WebView2Window::StartError{runtime.error()});
        return WebView2Window::start({settings, automation_requested(settings, m_arguments), [] { ::PostQuitMessage(0); }},
                                     *runtime, m_main_thread);
    }

    // The line on the console the program was started from, and a message box whose Yes opens
    // the runtime's download page.
    void report_runtime_unavailable(const AppSettings& settings, const std::string& line) {
        tell_parent_console(utf16_from_utf8(line));
        const std::wstring text = utf16_from_utf8(webview2::messages::runtime_unavailable_box(line));
        const int answer = ::MessageBoxW(nullptr, text.c_str(), utf16_from_utf8(settings.product_name).c_str(),
                                         MB_YESNO | MB_ICONERROR);
        if (answer == IDYES) m_opener.open_url_and_wait(std::string(webview2::messages::kRuntimeDownloadPage));
    }

    Win32MainThread m_main_thread;
    ShellLinkOpener m_opener;
    WindowsSetupLauncher m_setup_launcher;
    std::vector<std::string> m_arguments;
    std::unique_ptr<WebView2Window> m_window;
};

}  // namespace

}  // namespace windows_shell

std::unique_ptr<WindowPlatform> make_window_platform() { return std::make_unique<windows_shell::Win32WindowPlatform>(); }

}  // namespace druvanta
