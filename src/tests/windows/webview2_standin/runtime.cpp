// Winsock before windows.h, which runtime.hpp brings.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "runtime.hpp"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace druvanta::webview2_standin {

namespace {
// Lies in the WM_APP range, which Windows leaves to applications, so window_procedure can tell a
// wakeup for posted work from the system's own messages.
constexpr UINT kRunPosted = WM_APP + 0x57;
constexpr wchar_t kWindowClass[] = L"DruvantaWebView2StandIn";
}  // namespace

// Shared by the environment's thread and the reader thread. mutex guards posted and send_mutex
// guards writes to socket; the other fields are set before the reader starts and only read after
// that, so they need no lock.
struct Runtime::State {
    DWORD thread_id = 0;
    HWND window = nullptr;
    CommandHandler on_command;
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    std::mutex send_mutex;
    SOCKET socket = INVALID_SOCKET;
};

// Null and empty text both give an empty string; a caller that must tell them apart has to test
// for null first.
std::string utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    // The length -1 makes the count include the terminator: "ab" gives 3 bytes, and the string is
    // cut back to 2.
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

std::wstring utf16(std::string_view text) {
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here. The explicit
    // length means no terminator is counted and nothing has to be cut off afterwards.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    return out;
}

LPWSTR co_string(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    // The extra unit carries the terminator along. A failed allocation gives null.
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// Leaves the JSON object open, so the chained calls can add members until the destructor closes
// it.
Record::Record(const char* event) : m_writer(m_buffer) {
    m_writer.StartObject();
    m_writer.Key("event");
    m_writer.String(event);
}

// A temporary Record ends with its full expression, so its line goes out before the next statement
// runs. Record("stop") sends {"event":"stop"} and a newline, which marks the end of the record.
Record::~Record() {
    m_writer.EndObject();
    Runtime::instance().send(std::string(m_buffer.GetString(), m_buffer.GetSize()) + "\n");
}

Record& Record::text(const char* key, const std::string& value) {
    m_writer.Key(key);
    m_writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    return *this;
}

Record& Record::text(const char* key, const wchar_t* value) {
    // Null must be caught here, since utf8 would turn it into an empty string and the record would
    // lose the difference.
    if (value) return text(key, utf8(value));
    m_writer.Key(key);
    m_writer.Null();
    return *this;
}

Record& Record::flag(const char* key, bool value) {
    m_writer.Key(key);
    m_writer.Bool(value);
    return *this;
}

Record& Record::number(const char* key, std::int64_t value) {
    m_writer.Key(key);
    m_writer.Int64(value);
    return *this;
}

Record& Record::texts(const char* key, const std::vector<std::string>& values) {
    m_writer.Key(key);
    m_writer.StartArray();
    for (const auto& value : values) m_writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    m_writer.EndArray();
    return *this;
}

Runtime& Runtime::instance() {
    static Runtime runtime;
    return runtime;
}

void Runtime::attach_to_current_thread(CommandHandler on_command) {
    if (m_state) return;  // one environment's thread per process, as the window uses it
    auto state = std::make_shared<State>();
    state->thread_id = ::GetCurrentThreadId();
    state->on_command = std::move(on_command);
    // The window class is registered under the module that holds window_procedure, which need not
    // be the executable. The lookup takes no reference on the module, so there is none to give
    // back.
    HINSTANCE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&Runtime::window_procedure), &module);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &Runtime::window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kWindowClass;
    ::RegisterClassExW(&window_class);
    // A message-only window is never shown. Its messages go to the queue of the thread that
    // creates it, which is what brings posted work to this thread.
    state->window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    m_state = state;

    wchar_t port[16] = {};
    // Each early return from here on leaves socket invalid: send then drops its lines, while post
    // and on_thread work as usual.
    if (!::GetEnvironmentVariableW(L"DRUVANTA_WEBVIEW2_STANDIN_PORT", port, 16)) return;
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET channel = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(std::wcstoul(port, nullptr, 10)));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(channel, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::closesocket(channel);
        return;
    }
    // Set before the reader starts, because read_commands uses it at once.
    state->socket = channel;
    std::thread([this] { read_commands(); }).detach();
}

void Runtime::post(std::function<void()> work) {
    {
        // The lock covers the queue alone. The message carries no data; it wakes the loop once for
        // each item queued.
        std::lock_guard lock(m_state->mutex);
        m_state->posted.push_back(std::move(work));
    }
    ::PostMessageW(m_state->window, kRunPosted, 0, 0);
}

bool Runtime::on_thread(const char* method) {
    // Before attach_to_current_thread there is no state, so every thread counts as the wrong one.
    if (m_state && ::GetCurrentThreadId() == m_state->thread_id) return true;
    Record("wrong-thread").text("method", std::string(method));
    return false;
}

void Runtime::send(const std::string& line) {
    if (!m_state || m_state->socket == INVALID_SOCKET) return;
    // Both threads write records, the reader for a bad command, and without the lock their lines
    // could mix.
    std::lock_guard lock(m_state->send_mutex);
    std::size_t sent = 0;
    // send may take only part of the line: if 6 of 10 bytes go out, the next round starts at byte
    // 6. An error drops the rest.
    while (sent < line.size()) {
        const int n = ::send(m_state->socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

LRESULT CALLBACK Runtime::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kRunPosted) {
        instance().run_posted();
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

void Runtime::run_posted() {
    // One item per message: work that posts more keeps the order and lets the loop breathe.
    std::function<void()> work;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->posted.empty()) return;
        work = std::move(m_state->posted.front());
        m_state->posted.pop_front();
    }
    // Runs after the lock is released, because work may call post, which takes the same
    // non-recursive mutex.
    work();
}

void Runtime::read_commands() {
    // Keeps the unfinished end of a line between reads, since TCP does not preserve line
    // boundaries. One read may bring a whole command and half of the next; the half waits here for
    // its newline.
    std::string pending;
    char buffer[8192];
    for (;;) {
        const int n = ::recv(m_state->socket, buffer, sizeof(buffer), 0);
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            // Shared because std::function needs a copyable callable and a rapidjson document
            // cannot be copied.
            auto command = std::make_shared<rapidjson::Document>();
            // Parses up to the newline and copies the strings into the document, so erasing the
            // text from pending leaves the command intact.
            command->Parse(pending.data(), end);
            pending.erase(0, end + 1);
            if (command->HasParseError() || !command->IsObject()) {
                Record("bad-command");
                continue;
            }
            // The reader thread only parses; the handler runs on the environment's thread, in the
            // order the commands arrived.
            post([this, command] { m_state->on_command(*command); });
        }
    }
}

HRESULT standin_unimplemented(const char* slot) {
    Record("unimplemented").text("slot", std::string(slot));
    return E_NOTIMPL;
}

}  // namespace druvanta::webview2_standin
