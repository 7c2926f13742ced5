/*
 * Gives C++ shapes to the COM objects on the two sides of the WebView2 boundary. Control goes from
 * the environment to a controller, from the controller to the view, and from the view to its
 * settings and events; completion and event handlers carry the answers back through Invoke. A call
 * is a jump through a table position, so the declaration order is the contract and the method
 * names are not. The iid constants feed the QueryInterface of ComObject, and the parameter list of
 * each Invoke feeds callback() in webview2_com.hpp.
 */
#pragma once

// The WebView2 interfaces the window calls or implements, and only those, declared from the
// facts of the runtime's binary interface (interface identifiers, bases, vtable slot order):
// no SDK header is available to this build. Every slot up to the last one the window uses sits
// in its place; a slot the window never calls is a placeholder named after its index, with the
// method it stands for beside it. webview2_abi_test checks identifiers and slots against the
// published facts. Interface identifiers are constants: MinGW links no __uuidof.

#include <objbase.h>
#include <eventtoken.h>

namespace druvanta::webview2 {

// The fixed int type keeps the argument 32 bits wide, as the binary interface passes it. Only the
// value that matches requests of whatever kind is declared; another one would need its published
// number, since the runtime sees nothing but the integer.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Bit flags, so kinds combine with |: DOCUMENT with SERVICE_WORKER is 0x1 | 0x4 = 0x5. The result
// of | on these enumerators is an unsigned int and needs a cast back to the enum before it can be
// passed on. The underlying type has to be unsigned, because 0xffffffff does not fit an int and
// the enum would not compile.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : unsigned int {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xffffffff,
};

// Passed to MoveFocus of the controller. NEXT and PREVIOUS follow the tab order into the page,
// forwards or backwards, while PROGRAMMATIC hands over the focus without a direction.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Only the first value is written out; the rest count up from it, so the order of the lines is
// part of the binary interface. TIMEOUT is 7, OPERATION_CANCELED is 14 and the last one is 18. A
// line inserted or removed in the middle would renumber those after it, and the runtime's answers
// would be read as the wrong error without a compiler warning.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID,
    COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,
    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
    COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
    COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
    COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
    COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED,
    COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
    COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED,
    COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
    COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
};

// Counts up from 0 by position: the browser process is 0, the render process 1, the GPU process 6.
// Unlike the error status above, where UNKNOWN is 0, the unknown kind here is the last value, 9,
// so a variable initialised to zero reads as an exited browser process.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED,
};

// Declared ahead because the definitions refer to one another in circles: ICoreWebView2 takes an
// ICoreWebView2NavigationStartingEventHandler, whose Invoke takes an ICoreWebView2 again. A
// pointer to an incomplete type is enough for a signature. Deriving needs the complete base, which
// is why ICoreWebView2_2 to ICoreWebView2_22 must stay defined in ascending order below.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2EnvironmentOptions4;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2Deferral;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs2;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2;
struct ICoreWebView2_2;
struct ICoreWebView2_3;
struct ICoreWebView2_4;
struct ICoreWebView2_5;
struct ICoreWebView2_6;
struct ICoreWebView2_7;
struct ICoreWebView2_8;
struct ICoreWebView2_9;
struct ICoreWebView2_10;
struct ICoreWebView2_11;
struct ICoreWebView2_12;
struct ICoreWebView2_13;
struct ICoreWebView2_14;
struct ICoreWebView2_15;
struct ICoreWebView2_16;
struct ICoreWebView2_17;
struct ICoreWebView2_18;
struct ICoreWebView2_19;
struct ICoreWebView2_20;
struct ICoreWebView2_21;
struct ICoreWebView2_22;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;

// Made by us and read by the runtime while it creates the environment.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // A static constexpr member is implicitly inline, so several sources can include the header
    // without a separate definition. ComObject compares this value with the identifier it is asked
    // for. A wrong digit still compiles: the mismatch shows only at run time, as E_NOINTERFACE.
    static constexpr GUID iid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    // IUnknown fills slots 0 to 2, so the first method of an interface derived straight from it is
    // slot 3; here the eight methods end at slot 10. No virtual destructor may be added to an
    // interface, because it would take table entries of its own and shift what follows. ComObject
    // declares its destructor in the derived class, behind these slots, where the runtime does not
    // look.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    // The runtime frees a string it receives from a getter like this one, so the implementation
    // must return a CoTaskMemAlloc copy, as allocated_copy makes, and not a pointer into one of
    // its own members. allocated_copy gives nullptr when memory runs out, which the getter has to
    // report as a failure.
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL is a 32-bit integer. Declaring the parameter as bool* would make the two sides disagree
    // about its size, and a write of four bytes would run over a one-byte variable.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Made by us: the custom schemes the environment registers.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
    // Derived from IUnknown and not from ICoreWebView2EnvironmentOptions, so its slots start again
    // at 3 and it is found by asking the options object through QueryInterface. ComObject answers
    // for one interface identifier besides IUnknown; an object that offers both option interfaces
    // needs a QueryInterface that knows both.
    static constexpr GUID iid = {0xac52d13f, 0x0d38, 0x475a, {0x9d, 0xca, 0x87, 0x65, 0x80, 0xd6, 0x79, 0x3e}};
    // The three stars are an out parameter for an array of interface pointers. By the COM rules
    // for out parameters the caller takes over what it gets: the array comes from CoTaskMemAlloc,
    // and each pointer in it carries a reference that the implementation added. Without that
    // reference the runtime's Release would destroy a registration its maker still holds.
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;
};

// Made by us: one custom scheme, its security and the origins that may call it.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
    static constexpr GUID iid = {0xd60ac92c, 0x37a6, 0x4b26, {0xa3, 0x9e, 0x95, 0xcf, 0xe5, 0x90, 0x47, 0xbb}};
    // The interface has no setter for the name, so an implementation has to receive it when it is
    // constructed. As with the option strings, each call hands out a fresh copy for the caller to
    // free.
    virtual HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* schemeName) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* treatAsSecure) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) = 0;
    // Both levels change hands: the array and each string in it are separate CoTaskMemAlloc blocks
    // that the caller frees. If one allocation fails halfway, the implementation must free the
    // blocks already made, since the caller does not take over the results of a failed call.
    virtual HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* allowedOriginsCount, LPWSTR** allowedOrigins) = 0;
    // The strings here are only lent for the length of the call, hence LPCWSTR; an implementation
    // that keeps them has to copy them.
    virtual HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 allowedOriginsCount, LPCWSTR* allowedOrigins) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* hasAuthorityComponent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL hasAuthorityComponent) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
    static constexpr GUID iid = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
    // Ends the wait that GetDeferral of the request arguments began. It has to be reached on the
    // failure paths too, because a request whose deferral is not completed stays pending in the
    // page.
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
    static constexpr GUID iid = {0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
    // The value is a string the runtime allocated, to be taken over with take_string so that it is
    // freed once. The name is only read during the call.
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    // The placeholder holds slot 4 so that Contains lands on slot 5. Its empty parameter list is
    // not the real signature, so it must not be called; using the method means replacing the line
    // with the true declaration at the same place.
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // GetHeaders
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr GUID iid = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // put_Uri
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;  // get_Method
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;  // put_Method
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // get_Content
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // put_Content
    // Slot 9, after get_Uri at 3 and the five placeholders 4 to 8. The returned object carries a
    // reference for the caller, which a ComPtr releases by itself.
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Made by the environment, handed back to the request.
struct ICoreWebView2WebResourceResponse : IUnknown {
    // Declares no methods because the window treats a response as a token:
    // CreateWebResourceResponse fills in the content, status and headers, and put_Response passes
    // the pointer on. The type still matters, since it keeps other interface pointers from being
    // handed to put_Response by mistake.
    static constexpr GUID iid = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr GUID iid = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    // An answer takes three steps: read the request, have the environment build a response, and
    // store it with put_Response. If no response is stored, the runtime goes on with the request
    // in its normal way.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // get_Response
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Needed when the answer is not ready by the time Invoke returns. Take the deferral inside
    // Invoke, keep it together with a reference to these arguments, call put_Response later and
    // then Complete; with the last two swapped, the response would come too late.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2ContentLoadingEventArgs : IUnknown {
    static constexpr GUID iid = {0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;  // get_IsErrorPage
    // The identifier links this event to the NavigationStarting and NavigationCompleted events of
    // the same navigation. Comparing it lets a handler ignore events of a navigation that a newer
    // one has replaced.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr GUID iid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
    // Writes the enum through a pointer, so the 32-bit width fixed in
    // COREWEBVIEW2_PROCESS_FAILED_KIND has to match what the runtime stores.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr GUID iid = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
    // The address about to be loaded, allocated by the runtime and freed through take_string. It
    // is what a handler examines before it decides on put_Cancel.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // get_IsUserInitiated
    // A server redirect raises the starting event again under the same navigation identifier. This
    // flag tells such a repeat from a new navigation, so a handler that counts or records
    // navigations does not take one for two.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;  // get_RequestHeaders
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // get_Cancel
    // Takes effect only while the starting event is being handled, so the decision has to be made
    // before Invoke returns. The matching getter sits just before it as slot 7, which makes this
    // slot 8.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr GUID iid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    // Read this first: the error status explains a failure and has no use after a success. A
    // navigation replaced or stopped also completes as a failure, typically with
    // OPERATION_CANCELED, so not each FALSE means that the page is unreachable.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    // Slot 5, the last of the base. This table has to be complete to its end, because
    // ICoreWebView2NavigationCompletedEventArgs2 puts its own method directly behind it.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// The HTTP status of the page itself. Not among the binary-interface facts: its identifier and
// its one method (right after the base's last slot) are those of the runtime's reference pages.
struct ICoreWebView2NavigationCompletedEventArgs2 : ICoreWebView2NavigationCompletedEventArgs {
    // The completed handler receives the base type, so this interface is obtained with
    // QueryInterface and the caller needs a path for a runtime that refuses it. A static_cast
    // would compile, but it would call slot 6 without knowing that the object has one.
    static constexpr GUID iid = {0xfdf8b738, 0xee1e, 0x4db2, {0xa3, 0x29, 0x8d, 0x7d, 0x7b, 0x74, 0xd7, 0x92}};
    virtual HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* httpStatusCode) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr GUID iid = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;  // get_Uri
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // put_NewWindow
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;  // get_NewWindow
    // Setting TRUE while supplying no window of its own lets the host suppress the popup the
    // runtime would otherwise open. The three placeholders before it, 3 to 5, bring it to slot 6.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2Settings : IUnknown {
    static constexpr GUID iid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    // The properties come in pairs, getter first, so the setters fall on even slots: 4 for the
    // first pair, 6 for the second, up to 16 for the seventh. Dropping one unused getter would
    // turn the later setters into calls of their neighbours.
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;  // get_IsScriptEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;  // put_IsScriptEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;  // get_IsWebMessageEnabled
    // Changed settings reach a page with the next navigation, so the setters belong before the
    // first Navigate. A call after it leaves the page already loading under the former values.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // get_AreDefaultScriptDialogsEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // put_AreDefaultScriptDialogsEnabled
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;  // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;  // get_AreDevToolsEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0;  // get_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_15() = 0;  // get_AreHostObjectsAllowed
    // Slot 16 ends the table. It can stop at the last method the window needs because the runtime
    // makes this object and nothing here derives from the interface; an interface implemented on
    // our side has to be complete, since there the runtime does the calling.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
};

// The web view itself.
struct ICoreWebView2 : IUnknown {
    static constexpr GUID iid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    // Returns the settings object with a reference for the caller; changes made through it act on
    // this view without being stored back.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Only starts the load. The outcome arrives later through the starting, loading and completed
    // events, so a success code here does not mean that the page is shown.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    // The runtime keeps its own reference to the handler, so the ComPtr that callback() returned
    // may go out of scope after this call. The token identifies the registration for the remove
    // method, which is a placeholder here: a handler registered through these declarations stays
    // until the view goes. Whatever its function captures must live as long, or be checked before
    // use.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // remove_NavigationStarting
    // Raised between the starting and completed events of a navigation, once content begins to
    // load, and before the scripts of the new page run.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0;  // remove_ContentLoading
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;  // add_SourceChanged
    virtual HRESULT STDMETHODCALLTYPE unused_12() = 0;  // remove_SourceChanged
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0;  // add_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0;  // remove_HistoryChanged
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_16() = 0;  // remove_NavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE unused_17() = 0;  // add_FrameNavigationStarting
    virtual HRESULT STDMETHODCALLTYPE unused_18() = 0;  // remove_FrameNavigationStarting
    virtual HRESULT STDMETHODCALLTYPE unused_19() = 0;  // add_FrameNavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE unused_20() = 0;  // remove_FrameNavigationCompleted
    virtual HRESULT STDMETHODCALLTYPE unused_21() = 0;  // add_ScriptDialogOpening
    virtual HRESULT STDMETHODCALLTYPE unused_22() = 0;  // remove_ScriptDialogOpening
    virtual HRESULT STDMETHODCALLTYPE unused_23() = 0;  // add_PermissionRequested
    virtual HRESULT STDMETHODCALLTYPE unused_24() = 0;  // remove_PermissionRequested
    // Tells of the end or the hanging of a runtime process. The view may be unusable afterwards,
    // so the handler has to look at the kind before it calls the view again.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_26() = 0;  // remove_ProcessFailed
    // The script is stored for documents created later and does not run in the present one.
    // Storing it is asynchronous: navigating before the handler has been called can load a page
    // without the script, which is a use for pump_messages_until.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_28() = 0;  // RemoveScriptToExecuteOnDocumentCreated
    // Runs in the document that is current when the call arrives and answers through the handler
    // on this thread's message loop. Blocking the thread without dispatching messages while
    // waiting would therefore wait forever.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_30() = 0;  // CapturePreview
    virtual HRESULT STDMETHODCALLTYPE unused_31() = 0;  // Reload
    virtual HRESULT STDMETHODCALLTYPE unused_32() = 0;  // PostWebMessageAsJson
    virtual HRESULT STDMETHODCALLTYPE unused_33() = 0;  // PostWebMessageAsString
    virtual HRESULT STDMETHODCALLTYPE unused_34() = 0;  // add_WebMessageReceived
    virtual HRESULT STDMETHODCALLTYPE unused_35() = 0;  // remove_WebMessageReceived
    virtual HRESULT STDMETHODCALLTYPE unused_36() = 0;  // CallDevToolsProtocolMethod
    virtual HRESULT STDMETHODCALLTYPE unused_37() = 0;  // get_BrowserProcessId
    virtual HRESULT STDMETHODCALLTYPE unused_38() = 0;  // get_CanGoBack
    virtual HRESULT STDMETHODCALLTYPE unused_39() = 0;  // get_CanGoForward
    virtual HRESULT STDMETHODCALLTYPE unused_40() = 0;  // GoBack
    virtual HRESULT STDMETHODCALLTYPE unused_41() = 0;  // GoForward
    virtual HRESULT STDMETHODCALLTYPE unused_42() = 0;  // GetDevToolsProtocolEventReceiver
    virtual HRESULT STDMETHODCALLTYPE unused_43() = 0;  // Stop
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_45() = 0;  // remove_NewWindowRequested
    virtual HRESULT STDMETHODCALLTYPE unused_46() = 0;  // add_DocumentTitleChanged
    virtual HRESULT STDMETHODCALLTYPE unused_47() = 0;  // remove_DocumentTitleChanged
    virtual HRESULT STDMETHODCALLTYPE unused_48() = 0;  // get_DocumentTitle
    virtual HRESULT STDMETHODCALLTYPE unused_49() = 0;  // AddHostObjectToScript
    virtual HRESULT STDMETHODCALLTYPE unused_50() = 0;  // RemoveHostObjectFromScript
    virtual HRESULT STDMETHODCALLTYPE unused_51() = 0;  // OpenDevToolsWindow
    virtual HRESULT STDMETHODCALLTYPE unused_52() = 0;  // add_ContainsFullScreenElementChanged
    virtual HRESULT STDMETHODCALLTYPE unused_53() = 0;  // remove_ContainsFullScreenElementChanged
    virtual HRESULT STDMETHODCALLTYPE unused_54() = 0;  // get_ContainsFullScreenElement
    // Registering is only half of it: the event is raised for addresses that match a filter, and
    // the filter is added through ICoreWebView2_22. The older filter method at slot 57 is a
    // placeholder here.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_56() = 0;  // remove_WebResourceRequested
    virtual HRESULT STDMETHODCALLTYPE unused_57() = 0;  // AddWebResourceRequestedFilter
    virtual HRESULT STDMETHODCALLTYPE unused_58() = 0;  // RemoveWebResourceRequestedFilter
    // Raised when a script in the page calls window.close(). The runtime does not close the host's
    // window, so that step is left to the handler.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    // Not called, yet it cannot be trimmed like the tail of the settings: ICoreWebView2_2 starts
    // directly behind this line and needs slot 60 to be taken for its first method to be slot 61.
    virtual HRESULT STDMETHODCALLTYPE unused_60() = 0;  // remove_WindowCloseRequested
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_2 : ICoreWebView2 {
    // Each step of the chain declares its own iid, which hides the inherited one. If one were left
    // out, the name would silently resolve to the identifier of the base, and QueryInterface would
    // be asked for the shorter interface.
    static constexpr GUID iid = {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
    // The numbers continue from the base instead of starting over, and that is more than
    // labelling. A placeholder named unused_8 here would have the same signature as the one in
    // ICoreWebView2, so it would override slot 8 and add no new entry, moving the later slots of
    // the chain down by one.
    virtual HRESULT STDMETHODCALLTYPE unused_61() = 0;  // add_WebResourceResponseReceived
    virtual HRESULT STDMETHODCALLTYPE unused_62() = 0;  // remove_WebResourceResponseReceived
    virtual HRESULT STDMETHODCALLTYPE unused_63() = 0;  // NavigateWithWebResourceRequest
    virtual HRESULT STDMETHODCALLTYPE unused_64() = 0;  // add_DOMContentLoaded
    virtual HRESULT STDMETHODCALLTYPE unused_65() = 0;  // remove_DOMContentLoaded
    virtual HRESULT STDMETHODCALLTYPE unused_66() = 0;  // get_CookieManager
    virtual HRESULT STDMETHODCALLTYPE unused_67() = 0;  // get_Environment
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    static constexpr GUID iid = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
    // Five methods after slot 67 give 68 to 72. The index in a name can be checked this way at
    // each step: the first must be one more than the last of the base.
    virtual HRESULT STDMETHODCALLTYPE unused_68() = 0;  // TrySuspend
    virtual HRESULT STDMETHODCALLTYPE unused_69() = 0;  // Resume
    virtual HRESULT STDMETHODCALLTYPE unused_70() = 0;  // get_IsSuspended
    virtual HRESULT STDMETHODCALLTYPE unused_71() = 0;  // SetVirtualHostNameToFolderMapping
    virtual HRESULT STDMETHODCALLTYPE unused_72() = 0;  // ClearVirtualHostNameToFolderMapping
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_4 : ICoreWebView2_3 {
    static constexpr GUID iid = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
    virtual HRESULT STDMETHODCALLTYPE unused_73() = 0;  // add_FrameCreated
    virtual HRESULT STDMETHODCALLTYPE unused_74() = 0;  // remove_FrameCreated
    virtual HRESULT STDMETHODCALLTYPE unused_75() = 0;  // add_DownloadStarting
    virtual HRESULT STDMETHODCALLTYPE unused_76() = 0;  // remove_DownloadStarting
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_5 : ICoreWebView2_4 {
    static constexpr GUID iid = {0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
    virtual HRESULT STDMETHODCALLTYPE unused_77() = 0;  // add_ClientCertificateRequested
    virtual HRESULT STDMETHODCALLTYPE unused_78() = 0;  // remove_ClientCertificateRequested
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_6 : ICoreWebView2_5 {
    static constexpr GUID iid = {0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
    virtual HRESULT STDMETHODCALLTYPE unused_79() = 0;  // OpenTaskManagerWindow
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_7 : ICoreWebView2_6 {
    static constexpr GUID iid = {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
    virtual HRESULT STDMETHODCALLTYPE unused_80() = 0;  // PrintToPdf
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_8 : ICoreWebView2_7 {
    static constexpr GUID iid = {0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
    // Seven slots, 81 to 87, because the two add and remove pairs count as four entries and the
    // three property methods fill the rest. Events take two slots each even though nothing here
    // subscribes to them.
    virtual HRESULT STDMETHODCALLTYPE unused_81() = 0;  // add_IsMutedChanged
    virtual HRESULT STDMETHODCALLTYPE unused_82() = 0;  // remove_IsMutedChanged
    virtual HRESULT STDMETHODCALLTYPE unused_83() = 0;  // get_IsMuted
    virtual HRESULT STDMETHODCALLTYPE unused_84() = 0;  // put_IsMuted
    virtual HRESULT STDMETHODCALLTYPE unused_85() = 0;  // add_IsDocumentPlayingAudioChanged
    virtual HRESULT STDMETHODCALLTYPE unused_86() = 0;  // remove_IsDocumentPlayingAudioChanged
    virtual HRESULT STDMETHODCALLTYPE unused_87() = 0;  // get_IsDocumentPlayingAudio
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_9 : ICoreWebView2_8 {
    static constexpr GUID iid = {0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
    // The longest step between ICoreWebView2 and ICoreWebView2_22, with nine slots from 88 to 96.
    // A lost line here would send the filter call at the end of the chain one method too early.
    virtual HRESULT STDMETHODCALLTYPE unused_88() = 0;  // add_IsDefaultDownloadDialogOpenChanged
    virtual HRESULT STDMETHODCALLTYPE unused_89() = 0;  // remove_IsDefaultDownloadDialogOpenChanged
    virtual HRESULT STDMETHODCALLTYPE unused_90() = 0;  // get_IsDefaultDownloadDialogOpen
    virtual HRESULT STDMETHODCALLTYPE unused_91() = 0;  // OpenDefaultDownloadDialog
    virtual HRESULT STDMETHODCALLTYPE unused_92() = 0;  // CloseDefaultDownloadDialog
    virtual HRESULT STDMETHODCALLTYPE unused_93() = 0;  // get_DefaultDownloadDialogCornerAlignment
    virtual HRESULT STDMETHODCALLTYPE unused_94() = 0;  // put_DefaultDownloadDialogCornerAlignment
    virtual HRESULT STDMETHODCALLTYPE unused_95() = 0;  // get_DefaultDownloadDialogMargin
    virtual HRESULT STDMETHODCALLTYPE unused_96() = 0;  // put_DefaultDownloadDialogMargin
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_10 : ICoreWebView2_9 {
    static constexpr GUID iid = {0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
    virtual HRESULT STDMETHODCALLTYPE unused_97() = 0;  // add_BasicAuthenticationRequested
    virtual HRESULT STDMETHODCALLTYPE unused_98() = 0;  // remove_BasicAuthenticationRequested
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_11 : ICoreWebView2_10 {
    static constexpr GUID iid = {0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
    virtual HRESULT STDMETHODCALLTYPE unused_99() = 0;  // CallDevToolsProtocolMethodForSession
    virtual HRESULT STDMETHODCALLTYPE unused_100() = 0;  // add_ContextMenuRequested
    virtual HRESULT STDMETHODCALLTYPE unused_101() = 0;  // remove_ContextMenuRequested
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_12 : ICoreWebView2_11 {
    static constexpr GUID iid = {0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
    virtual HRESULT STDMETHODCALLTYPE unused_102() = 0;  // add_StatusBarTextChanged
    virtual HRESULT STDMETHODCALLTYPE unused_103() = 0;  // remove_StatusBarTextChanged
    virtual HRESULT STDMETHODCALLTYPE unused_104() = 0;  // get_StatusBarText
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_13 : ICoreWebView2_12 {
    static constexpr GUID iid = {0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
    // A step with a single method still needs its own struct, since the identifier belongs to the
    // interface as a whole and the next step derives from it.
    virtual HRESULT STDMETHODCALLTYPE unused_105() = 0;  // get_Profile
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_14 : ICoreWebView2_13 {
    static constexpr GUID iid = {0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
    virtual HRESULT STDMETHODCALLTYPE unused_106() = 0;  // add_ServerCertificateErrorDetected
    virtual HRESULT STDMETHODCALLTYPE unused_107() = 0;  // remove_ServerCertificateErrorDetected
    virtual HRESULT STDMETHODCALLTYPE unused_108() = 0;  // ClearServerCertificateErrorActions
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_15 : ICoreWebView2_14 {
    static constexpr GUID iid = {0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
    virtual HRESULT STDMETHODCALLTYPE unused_109() = 0;  // add_FaviconChanged
    virtual HRESULT STDMETHODCALLTYPE unused_110() = 0;  // remove_FaviconChanged
    virtual HRESULT STDMETHODCALLTYPE unused_111() = 0;  // get_FaviconUri
    virtual HRESULT STDMETHODCALLTYPE unused_112() = 0;  // GetFavicon
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_16 : ICoreWebView2_15 {
    static constexpr GUID iid = {0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
    virtual HRESULT STDMETHODCALLTYPE unused_113() = 0;  // Print
    virtual HRESULT STDMETHODCALLTYPE unused_114() = 0;  // ShowPrintUI
    virtual HRESULT STDMETHODCALLTYPE unused_115() = 0;  // PrintToPdfStream
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_17 : ICoreWebView2_16 {
    static constexpr GUID iid = {0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}};
    virtual HRESULT STDMETHODCALLTYPE unused_116() = 0;  // PostSharedBufferToScript
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_18 : ICoreWebView2_17 {
    static constexpr GUID iid = {0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
    virtual HRESULT STDMETHODCALLTYPE unused_117() = 0;  // add_LaunchingExternalUriScheme
    virtual HRESULT STDMETHODCALLTYPE unused_118() = 0;  // remove_LaunchingExternalUriScheme
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_19 : ICoreWebView2_18 {
    static constexpr GUID iid = {0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
    virtual HRESULT STDMETHODCALLTYPE unused_119() = 0;  // get_MemoryUsageTargetLevel
    virtual HRESULT STDMETHODCALLTYPE unused_120() = 0;  // put_MemoryUsageTargetLevel
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_20 : ICoreWebView2_19 {
    static constexpr GUID iid = {0xb4bc1926, 0x7305, 0x11ee, {0xb9, 0x62, 0x02, 0x42, 0xac, 0x12, 0x00, 0x02}};
    virtual HRESULT STDMETHODCALLTYPE unused_121() = 0;  // get_FrameId
};

// Nothing called; declared for the slots that ICoreWebView2_22 continues.
struct ICoreWebView2_21 : ICoreWebView2_20 {
    static constexpr GUID iid = {0xc4980dea, 0x587b, 0x43b9, {0x81, 0x43, 0x3e, 0xf3, 0xbf, 0x55, 0x2d, 0x95}};
    // The last placeholder, slot 122. With it the steps from ICoreWebView2_2 on have added 62
    // entries to the 61 of ICoreWebView2, where IUnknown is included.
    virtual HRESULT STDMETHODCALLTYPE unused_122() = 0;  // ExecuteScriptWithResult
};

// The request filter that reaches every frame.
struct ICoreWebView2_22 : ICoreWebView2_21 {
    static constexpr GUID iid = {0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
    // Slot 123, which follows from the 123 entries numbered 0 to 122 before it; with 8-byte
    // pointers that is offset 984 in the table. The controller returns the plain ICoreWebView2, so
    // this interface has to be requested with QueryInterface, which fails on a runtime that
    // predates it. The last argument selects the sources, for example DOCUMENT alone or ALL to
    // include workers.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

// The view hosted in our window: visibility, bounds, focus, closing.
struct ICoreWebView2Controller : IUnknown {
    static constexpr GUID iid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;  // get_IsVisible
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;  // get_Bounds
    // The rectangle is passed by value, in client coordinates of the parent window. The view does
    // not follow the parent's size by itself, so the host sets the bounds again when its window is
    // resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;  // get_ZoomFactor
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;  // put_ZoomFactor
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;  // add_ZoomFactorChanged
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0;  // remove_ZoomFactorChanged
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;  // SetBoundsAndZoomFactor
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0;  // add_MoveFocusRequested
    virtual HRESULT STDMETHODCALLTYPE unused_14() = 0;  // remove_MoveFocusRequested
    virtual HRESULT STDMETHODCALLTYPE unused_15() = 0;  // add_GotFocus
    virtual HRESULT STDMETHODCALLTYPE unused_16() = 0;  // remove_GotFocus
    virtual HRESULT STDMETHODCALLTYPE unused_17() = 0;  // add_LostFocus
    virtual HRESULT STDMETHODCALLTYPE unused_18() = 0;  // remove_LostFocus
    virtual HRESULT STDMETHODCALLTYPE unused_19() = 0;  // add_AcceleratorKeyPressed
    virtual HRESULT STDMETHODCALLTYPE unused_20() = 0;  // remove_AcceleratorKeyPressed
    virtual HRESULT STDMETHODCALLTYPE unused_21() = 0;  // get_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE unused_22() = 0;  // put_ParentWindow
    // To be called when the parent window moves, even at an unchanged size, because the runtime
    // places popups such as drop-down lists by screen position and would otherwise show them at
    // the old place.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the view behind this controller. Calls on the view after it fail, so it belongs at the
    // end of the window's teardown, once no other code needs the page.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The way from the controller to the view, at slot 25. The view comes back with a reference of
    // its own, to be released separately from the controller's.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// The browser process and its profile: makes the controller and the answers to requests.
struct ICoreWebView2Environment : IUnknown {
    static constexpr GUID iid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    // Returns before the controller exists; the handler gets it later on the message loop of the
    // calling thread. The parent window therefore has to outlive the wait, and a WM_QUIT in
    // between ends pump_messages_until with false and no controller.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Answers directly, without a handler, and can be called for each request. The header lines
    // travel in one string, not as a list. The response comes back with a reference for the
    // caller, who can release it after put_Response.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr GUID iid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    // The error code comes first and decides whether the result may be used. The result is lent
    // for the call: to keep the environment, the function has to store it in a ComPtr, which adds
    // a reference. callback() reads the parameter types from this declaration, so the function
    // given to it must accept the same two arguments.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr GUID iid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    // Follows the environment's handler in the start-up chain, and from here get_CoreWebView2
    // leads to the view. The controller too must be stored with a reference, or it goes away after
    // Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr GUID iid = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    // The result is the identifier of the stored script, meant for removing it again. It belongs
    // to the runtime, so it must be copied if needed and not passed to take_string, which would
    // free it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr GUID iid = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    // The result is the script's value as JSON text: a string arrives with its quotation marks,
    // and a script without a value gives null as a word. An error code reports that the call
    // failed, not what the script itself made of its work.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    static constexpr GUID iid = {0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
    // The sender is the view that raised the event, which lets one function serve several views.
    // Both pointers are lent for the duration of the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr GUID iid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    // Invoke has the same name in each handler interface but different argument types.
    // InvokeSignature takes the address of this member to derive them, so a handler interface must
    // not get a second overload of Invoke: the address would be ambiguous.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr GUID iid = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    // Runs before the load goes on, which is why the arguments can still cancel it. The returned
    // HRESULT is not the veto; only put_Cancel is.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr GUID iid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    // Typed with the base arguments. The function asks them for
    // ICoreWebView2NavigationCompletedEventArgs2 when it needs the HTTP status.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr GUID iid = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    // The arguments are handled before Invoke returns, so put_Handled has to be called within the
    // function and not from a message posted for later.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr GUID iid = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    // Called on the thread that owns the view, so slow work done directly in the function holds up
    // the window's messages; the deferral from the arguments exists for that case.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    static constexpr GUID iid = {0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
    // The event has no data of its own, so the arguments are a bare IUnknown. The parameter must
    // still be declared, because the runtime passes it and callback() builds the function type
    // from it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

}  // namespace druvanta::webview2
