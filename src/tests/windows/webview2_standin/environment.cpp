// The stand-in runtime's entry point, its environment and controller, and the test's commands.
#include "environment.hpp"

#include <filesystem>

#include "requests.hpp"
#include "runtime.hpp"
#include "view.hpp"

namespace druvanta::webview2_standin {

namespace {

// The controller the page's commands go to: the last one made and not closed.
Ref<Controller>& current_controller() {
    // The static owns a reference of its own, so the controller stays alive for commands even
    // after the window releases it, until Close clears it.
    static Ref<Controller> controller;
    return controller;
}

bool wildcard(const wchar_t* pattern, const wchar_t* text) {
    if (!*pattern) return !*text;
    if (*pattern == L'*') return wildcard(pattern + 1, text) || (*text && wildcard(pattern, text + 1));
    return *text && *pattern == *text && wildcard(pattern + 1, text + 1);
}

// A missing member and one that is not a string both read as empty text; a caller that must tell
// absent from empty has to look at the member itself, as run_command does for origin.
std::wstring member_text(const rapidjson::Value& command, const char* key) {
    const auto it = command.FindMember(key);
    if (it == command.MemberEnd() || !it->value.IsString()) return {};
    return utf16(std::string_view(it->value.GetString(), it->value.GetStringLength()));
}

// Only a JSON true or false counts; a missing member or another type, such as the number 1, gives
// the caller's default.
bool member_flag(const rapidjson::Value& command, const char* key, bool otherwise) {
    const auto it = command.FindMember(key);
    return it != command.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : otherwise;
}

// Only an integer that fits 64 bits is taken: 2 reads as 2, while 2.0 and a missing member read as
// 0. An id of 0 in a record can therefore mean that the command carried none.
std::int64_t member_number(const rapidjson::Value& command, const char* key) {
    const auto it = command.FindMember(key);
    return it != command.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

// Ping and load-outcome come before the view check because they need no view; the rest act on the
// current controller's view. A command that is carried out ends in a pong or played record with
// its id, one that is not in bad-command without it. The member lookups need command to be a JSON
// object.
void run_command(const rapidjson::Document& command) {
    const std::string what = command.HasMember("do") && command["do"].IsString() ? command["do"].GetString() : "";
    View* view = current_controller() ? current_controller()->view() : nullptr;
    if (what == "ping") {
        Record("pong").number("id", member_number(command, "id"));
        return;
    }
    if (what == "load-outcome") {
        View::set_load_outcome(member_text(command, "uri"), static_cast<int>(member_number(command, "webErrorStatus")),
                               static_cast<int>(member_number(command, "httpStatus")),
                               member_text(command, "redirectTo"), member_flag(command, "held", false));
        Record("played").number("id", member_number(command, "id")).text("do", what);
        return;
    }
    // The view is null before the first controller is made and again once the current one is
    // closed.
    if (!view) {
        Record("bad-command").text("reason", std::string("no view yet")).text("do", what);
        return;
    }
    const std::int64_t id = member_number(command, "id");
    if (what == "request") {
        const auto origin_member = command.FindMember("origin");
        // An absent origin goes to the view as a null pointer, while one that is present but empty
        // goes as empty text.
        const bool has_origin = origin_member != command.MemberEnd() && origin_member->value.IsString();
        const std::wstring origin = member_text(command, "origin");
        view->play_request(id, member_text(command, "uri"), has_origin ? origin.c_str() : nullptr,
                           member_flag(command, "childFrame", false), member_flag(command, "engineChecks", true));
    } else if (what == "new-window") {
        view->play_new_window(id, member_text(command, "uri"), member_flag(command, "userInitiated", true));
    } else if (what == "navigate") {
        view->play_navigation(member_text(command, "uri"), member_flag(command, "userInitiated", true));
    } else if (what == "close-request") {
        view->play_close_request();
    } else if (what == "crash") {
        view->play_crash(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(member_number(command, "kind")));
    } else if (what == "content-loading") {
        view->play_content_loading();
    } else if (what == "complete-navigation") {
        view->complete_held_navigation();
    } else {
        Record("bad-command").text("do", what);
        return;
    }
    // Everything the command caused on this turn has been recorded before this line.
    Record("played").number("id", id).text("do", what);
}

// Copies the registrations into plain values, so nothing of the caller's options is held
// afterwards. Null options, options without the newer interface and a failed call all give an
// empty list.
std::vector<SchemeRegistration> read_schemes(IUnknown* options) {
    std::vector<SchemeRegistration> schemes;
    Ref<ICoreWebView2EnvironmentOptions4> options4;
    if (!options || FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions4::iid, reinterpret_cast<void**>(options4.put()))))
        return schemes;
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (FAILED(options4->GetCustomSchemeRegistrations(&count, &registrations))) return schemes;
    // The array, its strings and one reference on each registration are this function's to give
    // back, so each pass frees the name and origins and releases the registration. The array goes
    // last because the loop still reads it.
    for (UINT32 i = 0; i < count; ++i) {
        ICoreWebView2CustomSchemeRegistration* registration = registrations[i];
        SchemeRegistration scheme;
        LPWSTR name = nullptr;
        if (SUCCEEDED(registration->get_SchemeName(&name)) && name) scheme.name = name;
        ::CoTaskMemFree(name);
        BOOL flag = FALSE;
        if (SUCCEEDED(registration->get_TreatAsSecure(&flag))) scheme.treat_as_secure = flag;
        flag = FALSE;
        if (SUCCEEDED(registration->get_HasAuthorityComponent(&flag))) scheme.has_authority_component = flag;
        UINT32 origin_count = 0;
        LPWSTR* origins = nullptr;
        if (SUCCEEDED(registration->GetAllowedOrigins(&origin_count, &origins))) {
            for (UINT32 j = 0; j < origin_count; ++j) {
                scheme.allowed_origins.emplace_back(origins[j] ? origins[j] : L"");
                ::CoTaskMemFree(origins[j]);
            }
            ::CoTaskMemFree(origins);
        }
        registration->Release();
        schemes.push_back(std::move(scheme));
    }
    ::CoTaskMemFree(registrations);
    return schemes;
}

// The caller picks the property by passing a pointer to its getter, so one function serves both
// the browser arguments and the language. Missing options, a failed getter and a null string all
// give empty text.
std::wstring options_text(IUnknown* options, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
    Ref<ICoreWebView2EnvironmentOptions> base;
    if (!options || FAILED(options->QueryInterface(ICoreWebView2EnvironmentOptions::iid, reinterpret_cast<void**>(base.put()))))
        return {};
    LPWSTR value = nullptr;
    std::wstring text;
    if (SUCCEEDED((base.get()->*getter)(&value)) && value) text = value;
    ::CoTaskMemFree(value);
    return text;
}

}  // namespace

// Checks and records the request at once but makes the controller in a posted task, so a bad
// window is reported through the handler's Invoke and not through this return value.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (!Runtime::instance().on_thread("ICoreWebView2Environment::CreateCoreWebView2Controller")) return RPC_E_WRONG_THREAD;
    if (!handler) return E_POINTER;
    Record("controller-requested").number("parent", static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(parent)))
        .flag("parentIsWindow", ::IsWindow(parent) != FALSE);
    auto held = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // The task captures this as a bare pointer; the extra reference keeps the environment alive
    // until the task has run, as held does for the handler.
    AddRef();
    Runtime::instance().post([this, held, parent] {
        if (!::IsWindow(parent)) {
            held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
        } else {
            // Ref adopts the reference a new object starts with. The controller becomes current
            // before the handler is called, so commands already have their target by then.
            Ref<Controller> controller(Controller::create(this, parent));
            current_controller() = controller;
            held->Invoke(S_OK, controller.get());
        }
        // Has to stay last, since it may delete the environment the task is using.
        Release();
    });
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    if (!response) return E_POINTER;
    *response = Response::create(content, status, reason, headers);
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = co_string(L"122.0.2365.46");
    return S_OK;
}

bool Environment::origin_allowed(const std::wstring& uri, const std::wstring& origin) const {
    const std::wstring scheme = uri.substr(0, uri.find(L':'));
    for (const SchemeRegistration& registration : m_schemes) {
        if (registration.name != scheme) continue;
        for (const std::wstring& allowed : registration.allowed_origins) {
            if (wildcard(allowed.c_str(), origin.c_str())) return true;
        }
        return false;
    }
    return false;  // a scheme the engine does not know is never fetched
}

Controller::Controller(Environment* environment, HWND parent) : m_view(View::create(environment)), m_parent(parent) {}

HRESULT Controller::get_IsVisible(BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = m_visible;
    return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    if (!Runtime::instance().on_thread("ICoreWebView2Controller::put_IsVisible")) return RPC_E_WRONG_THREAD;
    m_visible = visible;
    Record("visible").flag("value", visible != FALSE);
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
    if (!bounds) return E_POINTER;
    *bounds = m_bounds;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    if (!Runtime::instance().on_thread("ICoreWebView2Controller::put_Bounds")) return RPC_E_WRONG_THREAD;
    m_bounds = bounds;
    // Bounds set after Close are still stored and recorded; afterClose tells them apart.
    Record("bounds").number("left", bounds.left).number("top", bounds.top).number("right", bounds.right)
        .number("bottom", bounds.bottom).flag("afterClose", m_closed);
    return S_OK;
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    Record("focus").number("reason", reason);
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
    if (!parent) return E_POINTER;
    *parent = m_parent;
    return S_OK;
}

HRESULT Controller::put_ParentWindow(HWND parent) {
    m_parent = parent;
    return S_OK;
}

HRESULT Controller::NotifyParentWindowPositionChanged() { return S_OK; }

HRESULT Controller::Close() {
    if (!Runtime::instance().on_thread("ICoreWebView2Controller::Close")) return RPC_E_WRONG_THREAD;
    // Written before m_closed changes, so again is false on the first Close and true on later
    // ones.
    Record("controller-closed").flag("again", m_closed);
    m_closed = true;
    m_view->close();
    // Closing an older controller must not take commands away from a newer one. No member is used
    // after this line, as the reference dropped here may be the last.
    if (current_controller().get() == this) current_controller() = Ref<Controller>();
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
    if (!view) return E_POINTER;
    *view = m_view.get();
    m_view->AddRef();
    return S_OK;
}

}  // namespace druvanta::webview2_standin

using namespace druvanta::webview2_standin;

// The runtime's own entry point, as the loader calls it: whether to reuse a running browser, the
// kind of runtime, the user data folder, the options and the handler to call with the result.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool reuse_running_browser, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler) return E_POINTER;
    // Comes first so that the thread and the command function are set before the record is written
    // and the handler's call is posted.
    Runtime::instance().attach_to_current_thread(&run_command);
    auto schemes = read_schemes(options);
    {
        Record record("environment");
        record.flag("reuseRunningBrowser", reuse_running_browser).number("runtimeKind", runtime_kind)
            .text("userDataFolder", user_data_folder)
            .text("additionalBrowserArguments",
                  options_text(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments).c_str())
            .text("language", options_text(options, &ICoreWebView2EnvironmentOptions::get_Language).c_str());
        auto& writer = record.writer();
        writer.Key("schemes");
        writer.StartArray();
        for (const auto& scheme : schemes) {
            writer.StartObject();
            writer.Key("name");
            writer.String(utf8(scheme.name.c_str()).c_str());
            writer.Key("treatAsSecure");
            writer.Bool(scheme.treat_as_secure);
            writer.Key("hasAuthorityComponent");
            writer.Bool(scheme.has_authority_component);
            writer.Key("allowedOrigins");
            writer.StartArray();
            for (const auto& origin : scheme.allowed_origins) writer.String(utf8(origin.c_str()).c_str());
            writer.EndArray();
            writer.EndObject();
        }
        writer.EndArray();
    }
    // The runtime keeps its profile in the folder and makes it when it is missing.
    if (user_data_folder && *user_data_folder) {
        std::error_code ignored;
        std::filesystem::create_directories(user_data_folder, ignored);
    }
    // The list is moved away here, so the record above has to be written first.
    Ref<Environment> environment(Environment::create(std::move(schemes)));
    auto held = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
    // The task holds copies of both references, so environment and handler outlive this function.
    // The handler gets a borrowed pointer and must add a reference to keep it.
    Runtime::instance().post([environment, held] { held->Invoke(S_OK, environment.get()); });
    return S_OK;
}
