// The environment options and custom scheme registrations, our own objects: the SDK's
// CoreWebView2EnvironmentOptions class is not available to this build.
#include "webview2_options.hpp"

#include "webview2_loader.hpp"

namespace druvanta::webview2 {

namespace {

// Joins the four numbers with dots. The text is empty only before the first part, so no dot leads:
// {122, 0, 2365, 46} becomes "122.0.2365.46".
std::wstring minimum_version_text() {
    std::wstring text;
    for (unsigned part : kMinimumRuntimeVersion) text += (text.empty() ? L"" : L".") + std::to_wstring(part);
    return text;
}

// Works on its own copy of the scheme, so the settings it came from may go away. Strings leave it
// as fresh copies that the caller frees with CoTaskMemFree, never as pointers into m_scheme.
class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration> {
public:
    explicit SchemeRegistration(CustomScheme scheme) : m_scheme(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return give(m_scheme.name, name); }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return give(m_secure, value); }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
        m_secure = value;
        return S_OK;
    }
    // All or nothing: count and origins are cleared first and set only once each origin has been
    // copied, so a failed call leaves the caller 0 and null and nothing to free.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        if (count == nullptr || origins == nullptr) return E_POINTER;
        *count = 0;
        *origins = nullptr;
        // No origins is a success with 0 and null. Leaving here also avoids an allocation of zero
        // bytes, which would hand out a block for an empty list.
        if (m_scheme.allowed_origins.empty()) return S_OK;
        auto* list = static_cast<LPWSTR*>(::CoTaskMemAlloc(m_scheme.allowed_origins.size() * sizeof(LPWSTR)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < m_scheme.allowed_origins.size(); ++i) {
            list[i] = allocated_copy(m_scheme.allowed_origins[i]);
            if (list[i] == nullptr) {
                // Undoes the copies made so far. If the copy at i = 2 fails, list[0] and list[1]
                // are freed, then the array; the entries after i were never written and must not
                // be touched.
                for (std::size_t j = 0; j < i; ++j) ::CoTaskMemFree(list[j]);
                ::CoTaskMemFree(list);
                return E_OUTOFMEMORY;
            }
        }
        *count = static_cast<UINT32>(m_scheme.allowed_origins.size());
        *origins = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
        if (count != 0 && origins == nullptr) return E_POINTER;
        // Replaces the earlier origins with copies, so the caller keeps its array. Each entry must
        // be a null-terminated string. With a count of 0 the range is empty, and a null origins is
        // fine.
        m_scheme.allowed_origins.assign(origins, origins + count);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return give(m_authority, value); }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
        m_authority = value;
        return S_OK;
    }

private:
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = allocated_copy(text);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT give(BOOL value, BOOL* out) {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }

    CustomScheme m_scheme;
    // Both flags stay FALSE until their put_ methods run; make_environment_options sets them
    // before it hands the registration on.
    BOOL m_secure = FALSE;
    BOOL m_authority = FALSE;
};

// One object behind two interfaces, each with an IUnknown base of its own. The single
// QueryInterface, AddRef and Release override both, so a reference taken through either interface
// counts in the same m_references.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
public:
    explicit EnvironmentOptions(std::wstring arguments) : m_arguments(std::move(arguments)) {}

    // IUnknown, once for both interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown is always answered through the same base, because COM compares IUnknown
        // pointers to tell whether two interfaces belong to one object. The casts matter: the two
        // bases lie at different addresses within the object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, ICoreWebView2EnvironmentOptions::iid)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(iid, ICoreWebView2EnvironmentOptions4::iid)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference that the caller must release. The
        // E_NOINTERFACE path returns before this and adds none.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because after the delete m_references no longer exists to
        // be read.
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    // ICoreWebView2EnvironmentOptions
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(m_arguments, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(value, m_arguments); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(m_language, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(value, m_language); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return take(value, m_target_version);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) return E_POINTER;
        *allow = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        m_single_sign_on = allow;
        return S_OK;
    }

    // ICoreWebView2EnvironmentOptions4
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) return E_POINTER;
        *count = 0;
        *registrations = nullptr;
        if (m_schemes.empty()) return S_OK;
        auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(m_schemes.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (list == nullptr) return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < m_schemes.size(); ++i) {
            // Get only lends the pointer, so AddRef gives the caller a reference of its own for
            // each entry, besides the one m_schemes keeps. The caller releases each entry and
            // frees the array with CoTaskMemFree.
            list[i] = m_schemes[i].Get();
            list[i]->AddRef();
        }
        *count = static_cast<UINT32>(m_schemes.size());
        *registrations = list;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                           ICoreWebView2CustomSchemeRegistration** registrations) override {
        if (count != 0 && registrations == nullptr) return E_POINTER;
        // Replaces the whole list rather than adding to it; a count of 0 empties it.
        m_schemes.assign(registrations, registrations + count);
        return S_OK;
    }

private:
    // Private, so that the object can't live on the stack or be deleted from outside: it ends
    // through Release alone.
    ~EnvironmentOptions() = default;

    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = allocated_copy(text);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT take(LPCWSTR value, std::wstring& into) {
        // Null counts as empty text, since a std::wstring must not be built from a null pointer.
        into = value != nullptr ? value : L"";
        return S_OK;
    }

    // Starts at 1, the reference of whoever calls new; make_environment_options passes it to a
    // ComPtr with Attach.
    std::atomic<ULONG> m_references{1};
    std::wstring m_arguments;
    std::wstring m_language;
    // The oldest runtime the window works with, as the SDK's options name the SDK's own.
    std::wstring m_target_version = minimum_version_text();
    BOOL m_single_sign_on = FALSE;
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> m_schemes;
};

}  // namespace

// Builds the options first, then one registration per scheme, and hands these over in a single
// call. Arguments and schemes are copied, so settings need not outlive the call.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(const EnvironmentSettings& settings) {
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    // Attach takes over the reference the object is born with. Adding another here would keep the
    // count from reaching 0, and the object would never be deleted.
    options.Attach(new EnvironmentOptions(settings.additional_browser_arguments));
    std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> owned;
    std::vector<ICoreWebView2CustomSchemeRegistration*> schemes;
    for (const CustomScheme& scheme : settings.schemes) {
        ComPtr<ICoreWebView2CustomSchemeRegistration> registration;
        registration.Attach(new SchemeRegistration(scheme));
        registration->put_TreatAsSecure(TRUE);
        registration->put_HasAuthorityComponent(TRUE);
        // SetCustomSchemeRegistrations wants a plain array of pointers, which schemes provides;
        // owned keeps the registrations alive until that call has stored them in ComPtrs of its
        // own.
        schemes.push_back(registration.Get());
        owned.push_back(std::move(registration));
    }
    ComPtr<ICoreWebView2EnvironmentOptions4> with_schemes;
    // The setter belongs to the other interface, so the same object is asked for it. This takes a
    // second reference, which with_schemes gives back on return. Without schemes the call passes a
    // count of 0, for which a null data() is accepted.
    if (SUCCEEDED(options->QueryInterface(ICoreWebView2EnvironmentOptions4::iid,
                                          reinterpret_cast<void**>(with_schemes.GetAddressOf())))) {
        with_schemes->SetCustomSchemeRegistrations(static_cast<UINT32>(schemes.size()), schemes.data());
    }
    return options;
}

}  // namespace druvanta::webview2
