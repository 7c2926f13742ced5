#pragma once

// The web view the controller hosts: what the window sets on it is recorded, and the page's
// actions the test plays (requests, new windows, navigations, a crash, a close) reach the
// window's handlers on the environment's thread, as the runtime raises them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "com_object.hpp"
#include "interfaces.hpp"

namespace druvanta::webview2_standin {

class Environment;

class Settings final : public ComObject<ICoreWebView2Settings> {
public:
    static Settings* create() { return new Settings(); }
#define STANDIN_SETTING(Name, initial)                                                              \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return get(#Name, initial, value); } \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override { return put(#Name, value); }
    STANDIN_SETTING(IsScriptEnabled, true)
    STANDIN_SETTING(IsWebMessageEnabled, true)
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled, true)
    STANDIN_SETTING(IsStatusBarEnabled, true)
    STANDIN_SETTING(AreDevToolsEnabled, true)
    STANDIN_SETTING(AreDefaultContextMenusEnabled, true)
    STANDIN_SETTING(AreHostObjectsAllowed, true)
    STANDIN_SETTING(IsZoomControlEnabled, true)
    STANDIN_SETTING(IsBuiltInErrorPageEnabled, true)
#undef STANDIN_SETTING

private:
    Settings() = default;
    HRESULT get(const char* name, bool initial, BOOL* value);
    HRESULT put(const char* name, BOOL value);
    std::map<std::string, bool> m_values;
};

// One handler list per event name; tokens count up from 1.
class Handlers {
public:
    HRESULT add(const char* event, IUnknown* handler, EventRegistrationToken* token);
    HRESULT remove(const char* event, EventRegistrationToken token);
    std::vector<Ref<IUnknown>> of(const char* event) const;

private:
    std::map<std::string, std::vector<std::pair<std::int64_t, Ref<IUnknown>>>> m_lists;
    std::int64_t m_next = 1;
};

class View final : public ComObject<ICoreWebView2_22> {
public:
    static View* create(Environment* environment) { return new View(environment); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;

#define STANDIN_EVENT(Name, Handler)                                                                        \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {      \
        return add_handler(#Name, reinterpret_cast<IUnknown*>(handler), token);                                                       \
    }                                                                                                       \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return remove_handler(#Name, token); }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    STANDIN_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    STANDIN_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    STANDIN_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    STANDIN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    STANDIN_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
    STANDIN_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
    STANDIN_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
    STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
    STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    STANDIN_EVENT(ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler)
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
    STANDIN_EVENT(StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler)
    STANDIN_EVENT(ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler)
    STANDIN_EVENT(LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler)
#undef STANDIN_EVENT

    // The page's side, played by the test. Environment's thread only.
    void play_request(std::int64_t id, const std::wstring& uri, const wchar_t* origin, bool child_frame, bool engine_checks);
    void play_new_window(std::int64_t id, const std::wstring& uri, bool user_initiated);
    void play_navigation(const std::wstring& uri, bool user_initiated);
    void play_close_request();
    void play_crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    void play_content_loading();
    // How navigations to uri end from now on: web_error_status (not 0) fails them with that status,
    // http_status answers with it (an error status: the page commits, the navigation counts as
    // failed); redirect_to (not empty): the server sends the navigation there (NavigationStarting
    // again, IsRedirected, the same navigation id), and it goes on as a navigation to that
    // address would; held: the page commits and the navigation completes only when the test says
    // so (complete_held_navigation), so it can play the committed page's requests in between;
    // none of these: they succeed.
    // Kept for the whole process: a test may set it before the window made its view.
    static void set_load_outcome(const std::wstring& uri, int web_error_status, int http_status,
                                 const std::wstring& redirect_to = {}, bool held = false);
    void complete_held_navigation();
    // The controller was closed: the runtime refuses what follows.
    void close() { m_closed = true; }

protected:
    bool answers(REFIID riid) const override;

private:
    explicit View(Environment* environment);
    HRESULT add_handler(const char* event, IUnknown* handler, EventRegistrationToken* token);
    HRESULT remove_handler(const char* event, EventRegistrationToken token);
    bool usable(const char* method);
    void navigate_now(const std::wstring& uri, bool user_initiated);
    void complete(const std::wstring& uri, std::uint64_t id, bool redirected);
    bool filtered(const std::wstring& uri, bool child_frame) const;
    struct LoadOutcome {
        int web_error_status = 0;
        int http_status = 0;
        std::wstring redirect_to;
        bool held = false;
    };
    static std::map<std::wstring, LoadOutcome>& outcomes();

    struct Filter {
        std::wstring uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
        bool with_kinds;
    };
    Ref<Environment> m_environment;
    Ref<Settings> m_settings;
    Handlers m_handlers;
    std::vector<Filter> m_filters;
    std::wstring m_source = L"about:blank";
    std::uint64_t m_navigation = 0;
    Ref<IUnknown> m_held;  // the completion of a held navigation, until the test releases it
    int m_next_script = 1;
    bool m_closed = false;
};

}  // namespace druvanta::webview2_standin
