// A small host of the stand-in runtime, found the way the window finds a runtime: it registers
// the page bridge's scheme for one origin, opens a view on a message-only window, answers every
// request of the scheme on a later turn of the loop with what it saw (the address and the Origin
// header), and ends when the page asks to close the window. It tests the stand-in itself.
// Usage: webview2-standin-host ALLOWED_ORIGIN USER_DATA_FOLDER START_URL
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>

#include "executable_path.hpp"
#include "webview2_loader.hpp"

using namespace druvanta::webview2;

namespace {

// Supplies the IUnknown part for an object with one interface. The count is a plain integer, so
// these objects must stay on one thread, here the one that runs the message loop.
template <typename Interface>
class Unknown : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // COM wants the out pointer cleared when an interface is refused, so the comma expression
        // does both in one return.
        if (riid != IID_IUnknown && riid != Interface::iid) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_references;
        if (!left) delete this;
        return left;
    }
    virtual ~Unknown() = default;

private:
    // Starts at 1: whoever creates the object owns that reference and gives it up with Release.
    ULONG m_references = 1;
};

// Turns a lambda into a COM completion or event handler. Args must be exactly the parameter types
// of the interface's Invoke, or the override does not compile.
template <typename Interface, typename... Args>
class Callback final : public Unknown<Interface> {
public:
    explicit Callback(std::function<HRESULT(Args...)> f) : m_f(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_f(args...); }

private:
    std::function<HRESULT(Args...)> m_f;
};

// Gives the caller a string to free with CoTaskMemFree, as COM out parameters require. The extra
// unit is the terminator.
LPWSTR copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

// Describes the one custom scheme with fixed answers. The put and Set methods accept a value and
// ignore it, so the registration is settled by the constructor alone.
class Scheme final : public Unknown<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit Scheme(std::wstring origin) : m_origin(std::move(origin)) {}
    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return *name = copy(L"druvanta-ipc"), S_OK; }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return *value = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return S_OK; }
    // Both the array and the string in it come from the task allocator, and the caller frees both.
    // For one origin the count is 1 and the array has one slot.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        *count = 1;
        *origins = static_cast<LPWSTR*>(::CoTaskMemAlloc(sizeof(LPWSTR)));
        (*origins)[0] = copy(m_origin);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return *value = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return S_OK; }

private:
    std::wstring m_origin;
};

// One COM object with two interfaces: the options themselves and, through m_schemes_interface, the
// list of custom schemes. Both share one reference count and one QueryInterface.
class Options final : public Unknown<ICoreWebView2EnvironmentOptions> {
public:
    explicit Options(std::wstring origin) : m_schemes(origin) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == ICoreWebView2EnvironmentOptions4::iid) {
            *object = &m_schemes_interface;
            // The reference is taken on the whole object, since the inner interface has no count
            // of its own.
            AddRef();
            return S_OK;
        }
        // IUnknown is answered here whichever interface was asked, so both give the same IUnknown
        // pointer, which is how COM decides that two pointers mean one object.
        return Unknown::QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return *value = copy(L""), S_OK; }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return *value = copy(L""), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return *value = copy(L""), S_OK; }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override { return *value = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    // The second interface of the same object, as COM has it.
    struct Schemes final : ICoreWebView2EnvironmentOptions4 {
        // The owner is held by plain reference: this struct is a member of it and cannot outlive
        // it, and a counted reference would keep the object alive for ever.
        Schemes(Options& owner, std::wstring origin) : m_owner(owner), origin(std::move(origin)) {}
        Options& owner() { return m_owner; }
        Options& m_owner;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override { return owner().QueryInterface(riid, object); }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner().AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner().Release(); }
        // Each call makes a new Scheme whose first reference passes to the caller, along with the
        // array from the task allocator.
        HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** out) override {
            *count = 1;
            *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(::CoTaskMemAlloc(sizeof(void*)));
            (*out)[0] = new Scheme(origin);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override { return S_OK; }
        std::wstring origin;
    };
    // Holds the allowed origin. It must stay declared before m_schemes_interface, which copies it
    // during construction; members are initialised in the order of their declaration.
    std::wstring m_schemes;
    Schemes m_schemes_interface{*this, m_schemes};
};

std::wstring g_start;
// Set by the completion callbacks, which take a reference of their own because the pointer passed
// to a callback is only borrowed for the call.
ICoreWebView2Environment* g_environment = nullptr;
ICoreWebView2Controller* g_controller = nullptr;
constexpr UINT kAnswer = WM_APP + 1;

// Finishes a request that the WebResourceRequested handler put off. The message's two parameters
// carry the event arguments and the deferral, each with a reference that passes to this procedure.
LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kAnswer) {
        // The deferred answer, one turn after the request.
        auto* args = reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(w);
        auto* deferral = reinterpret_cast<ICoreWebView2Deferral*>(l);
        ICoreWebView2WebResourceRequest* request = nullptr;
        args->get_Request(&request);
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        ICoreWebView2HttpRequestHeaders* headers = nullptr;
        request->get_Headers(&headers);
        LPWSTR origin = nullptr;
        // origin starts as null, so freeing it below does nothing when the header is absent. A
        // request without an Origin is answered with 403 and "none", one with it with 200 and the
        // value.
        const bool has_origin = SUCCEEDED(headers->GetHeader(L"Origin", &origin)) && origin;
        const std::wstring body = std::wstring(L"{\"uri\":\"") + uri + L"\",\"origin\":\"" + (has_origin ? origin : L"none") + L"\"}";
        char narrow[4096];
        // The explicit length leaves the terminator out of the count, so the body ends at its
        // closing brace.
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, body.c_str(), static_cast<int>(body.size()), narrow, sizeof(narrow), nullptr, nullptr);
        // The stream takes a copy of the bytes, so it does not depend on the stack buffer after
        // this call.
        IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(narrow), static_cast<UINT>(bytes));
        ICoreWebView2WebResourceResponse* response = nullptr;
        g_environment->CreateWebResourceResponse(stream, has_origin ? 200 : 403, has_origin ? L"OK" : L"Forbidden",
                                                 L"Content-Type: application/json", &response);
        // The response has to be in place before Complete, which lets the request finish.
        args->put_Response(response);
        deferral->Complete();
        // Casting to IUnknown lets one loop release different interfaces. The last two references
        // are those the handler left for this message; the others were obtained above.
        for (IUnknown* done : {static_cast<IUnknown*>(response), static_cast<IUnknown*>(stream), static_cast<IUnknown*>(headers),
                               static_cast<IUnknown*>(request), static_cast<IUnknown*>(deferral), static_cast<IUnknown*>(args)})
            done->Release();
        ::CoTaskMemFree(uri);
        ::CoTaskMemFree(origin);
        return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
}

// Wires up the view once its controller exists. On failure the quit message carries 1, which
// becomes the exit code, while the callback itself still reports S_OK.
HRESULT on_controller(HWND window, HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result)) return std::fprintf(stderr, "no controller: %08lx\n", result), ::PostQuitMessage(1), S_OK;
    g_controller = controller;
    controller->AddRef();
    ICoreWebView2* view = nullptr;
    controller->get_CoreWebView2(&view);
    ICoreWebView2_22* view22 = nullptr;
    view->QueryInterface(ICoreWebView2_22::iid, reinterpret_cast<void**>(&view22));
    view22->AddWebResourceRequestedFilterWithRequestSourceKinds(L"druvanta-ipc:*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    view22->Release();
    EventRegistrationToken token;
    view->add_WebResourceRequested(new Callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                                ICoreWebView2WebResourceRequestedEventArgs*>(
                                       [window](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                           // The handler answers nothing itself. The deferral
                                           // keeps the request open, and the extra reference keeps
                                           // args alive until the posted kAnswer is handled, by
                                           // which time this call has long returned.
                                           ICoreWebView2Deferral* deferral = nullptr;
                                           args->GetDeferral(&deferral);
                                           args->AddRef();
                                           ::PostMessageW(window, kAnswer, reinterpret_cast<WPARAM>(args), reinterpret_cast<LPARAM>(deferral));
                                           return S_OK;
                                       }),
                                   &token);
    view->add_WindowCloseRequested(new Callback<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
                                       [](ICoreWebView2*, IUnknown*) {
                                           // The page's wish to close is the normal end of the
                                           // run: the controller is closed first, then the loop is
                                           // told to stop with exit code 0.
                                           g_controller->Close();
                                           ::PostQuitMessage(0);
                                           return S_OK;
                                       }),
                                   &token);
    // Comes last, so the filter and both handlers are in place before the page makes its first
    // request.
    view->Navigate(g_start.c_str());
    view->Release();
    return S_OK;
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 when the executable's path, the runtime, the environment or the
// controller fails, 0 when the page closed the window. The program name counts, so three arguments
// make argc 4.
int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return std::fprintf(stderr, "usage: webview2-standin-host ALLOWED_ORIGIN USER_DATA_FOLDER START_URL\n"), 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_start = argv[3];
    const auto self = druvanta::windows::running_executable_path();
    if (!self) return std::fprintf(stderr, "%s\n", self.error().c_str()), 1;
    // The search starts from the folder of the executable, not from the current directory.
    auto runtime = find_webview2_runtime(std::filesystem::path(*self).parent_path());
    if (!runtime) return std::fprintf(stderr, "%s\n", runtime.error().c_str()), 1;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.lpszClassName = L"StandInHost";
    ::RegisterClassW(&window_class);
    HWND window = ::CreateWindowW(L"StandInHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    auto* options = new Options(argv[1]);
    // Start-up is a chain of callbacks: the environment's asks for a controller, and the
    // controller's calls on_controller. The value returned here tells only whether the start was
    // accepted; later failures arrive as a quit message.
    const HRESULT started = runtime->create_environment(
        argv[2], options,
        new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            [window](HRESULT result, ICoreWebView2Environment* environment) {
                // The commas print the error, post the quit message and give S_OK as the lambda's
                // result.
                if (FAILED(result)) return std::fprintf(stderr, "no environment: %08lx\n", result), ::PostQuitMessage(1), S_OK;
                g_environment = environment;
                environment->AddRef();
                return environment->CreateCoreWebView2Controller(
                    window, new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                                [window](HRESULT r, ICoreWebView2Controller* c) { return on_controller(window, r, c); }));
            }));
    if (FAILED(started)) return std::fprintf(stderr, "cannot start: %08lx\n", started), 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    // GetMessage returns 0 for WM_QUIT and -1 for an error, hence the test above for more than 0.
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}
