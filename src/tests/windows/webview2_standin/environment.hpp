#pragma once

// The environment the stand-in's entry point creates: the custom schemes its options
// registered, the controller and view it makes for the window, and the answers to requests.
#include <string>
#include <vector>

#include "com_object.hpp"
#include "interfaces.hpp"

namespace druvanta::webview2_standin {

class View;

struct SchemeRegistration {
    std::wstring name;
    bool treat_as_secure = false;
    bool has_authority_component = false;
    std::vector<std::wstring> allowed_origins;
};

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    static Environment* create(std::vector<SchemeRegistration> schemes) { return new Environment(std::move(schemes)); }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    // Whether the engine lets a request with this Origin reach uri's custom scheme: the scheme
    // must be registered and the origin among its allowed ones.
    bool origin_allowed(const std::wstring& uri, const std::wstring& origin) const;

private:
    explicit Environment(std::vector<SchemeRegistration> schemes) : m_schemes(std::move(schemes)) {}
    std::vector<SchemeRegistration> m_schemes;
};

class Controller final : public ComObject<ICoreWebView2Controller> {
public:
    static Controller* create(Environment* environment, HWND parent) { return new Controller(environment, parent); }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
    View* view() const { return m_view.get(); }

private:
    Controller(Environment* environment, HWND parent);
    Ref<View> m_view;
    HWND m_parent;
    RECT m_bounds{};
    bool m_visible = true;
    bool m_closed = false;
};

}  // namespace druvanta::webview2_standin
