#pragma once

// The stand-in's process-wide part: the thread the environment was created on (the window's
// STA, where every call into the window is made), a message-only window there to post work to,
// and the control channel to the test. The test listens on 127.0.0.1 at the port in
// DRUVANTA_WEBVIEW2_STANDIN_PORT; without it the stand-in works and records nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace druvanta::webview2_standin {

std::string utf8(const wchar_t* text);
std::wstring utf16(std::string_view text);
// A copy for an out parameter the caller frees with CoTaskMemFree.
LPWSTR co_string(const std::wstring& text);

// One line of the record: {"event": name, ...}, sent when it goes out of scope.
class Record {
public:
    explicit Record(const char* event);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    Record& text(const char* key, const std::string& value);
    Record& text(const char* key, const wchar_t* value);  // null when value is
    Record& flag(const char* key, bool value);
    Record& number(const char* key, std::int64_t value);
    Record& texts(const char* key, const std::vector<std::string>& values);
    rapidjson::Writer<rapidjson::StringBuffer>& writer() { return m_writer; }

private:
    rapidjson::StringBuffer m_buffer;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
};

using CommandHandler = std::function<void(const rapidjson::Document& command)>;

class Runtime {
public:
    static Runtime& instance();
    // Called on the thread creating the environment: that thread becomes the one every handler
    // runs on; connects the control channel once. Commands arrive on that thread too.
    void attach_to_current_thread(CommandHandler on_command);
    // Runs work on the environment's thread, after the current message (never inline).
    void post(std::function<void()> work);
    // Whether the caller is on the environment's thread; a call from elsewhere is recorded, as
    // the runtime's RPC_E_WRONG_THREAD would surface it.
    bool on_thread(const char* method);
    void send(const std::string& line);

private:
    Runtime() = default;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    void read_commands();
    void run_posted();

    struct State;
    std::shared_ptr<State> m_state;
};

// What every slot the stand-in leaves out answers (declared in interfaces.hpp).
HRESULT standin_unimplemented(const char* slot);

}  // namespace druvanta::webview2_standin
