// The hand-made WebView2 declarations against the published facts of the binary interface:
// every interface identifier, base and declared method's vtable slot.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "webview2_interfaces.hpp"

namespace druvanta::webview2 {
namespace {

// GCC's pointer to a virtual member function (the Itanium C++ ABI, MinGW's too) holds one plus
// the function's byte offset in the vtable in its first word.
template <typename Member>
std::size_t slot_index(Member member) {
    // Such a pointer is two words: the function part and an adjustment of the object pointer. With
    // another size the compiler uses another layout and the decoding below would read nonsense, so
    // the build stops instead.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    // Copying the bytes is the defined way to look inside; reading the member pointer through a
    // cast pointer would break the aliasing rules.
    std::memcpy(words, &member, sizeof words);
    // Vtable offsets are multiples of the pointer size, so adding one makes the word odd. A
    // non-virtual function stores its address there, which is normally even, and has no slot to
    // compare.
    EXPECT_EQ(words[0] % 2, 1u) << "not a virtual function";
    // The second word plays no part. On a 64-bit target, slot 5 lies at byte 40 and is stored as
    // 41, and (41 - 1) / 8 gives 5 again; with 4-byte pointers it is stored as 21, which gives the
    // same slot.
    return (words[0] - 1) / sizeof(void*);
}

// Writes the identifier in the usual 8-4-4-4-12 grouping, in lower case and without braces. The
// facts are compared with it as plain text, so they must be spelled the same way.
std::string iid_text(const GUID& id) {
    // 32 hexadecimal digits, 4 hyphens and the closing zero byte.
    char text[37];
    // Every field is padded with zeros, so a small value keeps its width: a Data2 of 0x1a is
    // written as "001a". The cast gives Data1 the type that "%08lx" expects, whatever integer type
    // the GUID definition uses.
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// A method's name as the header spells it, with the slot the compiler really gave it. The slot
// counts from the start of the whole vtable, inherited methods included.
struct Method {
    std::string_view name;
    std::size_t slot;
};

// What the compiler knows of one interface, in a form that can be held against the entry of the
// same name in the facts. The views point at string literals made by the macros below and so stay
// valid; the identifier is built at run time and needs a string of its own.
struct Declared {
    std::string_view name;
    std::string iid;
    std::string_view base;
    // May be empty: the identifier and the base are still checked then.
    std::vector<Method> methods;
};

// Builds one row of the table from the types themselves. The identifier is read from the
// interface's iid member, so the row cannot repeat a value that differs from the one the program
// uses.
template <typename Interface, typename Base>
Declared declared(std::string_view name, std::string_view base, std::vector<Method> methods = {}) {
    // Ties the name given as base to the real C++ inheritance. An indirect base would pass here as
    // well: ICoreWebView2_3 also derives from ICoreWebView2. It is the later comparison with the
    // facts that demands the direct one.
    static_assert(std::is_base_of_v<Base, Interface>);
    return {name, iid_text(Interface::iid), base, std::move(methods)};
}

// Uses the method's name once as text and once as a member pointer, so the two cannot drift apart.
// No object is needed, which is why abstract interfaces can be examined like this.
#define ABI_SLOT(interface, method) Method{#method, slot_index(&interface::method)}
// Interface and base are likewise both type and text. With no methods given, the braces are empty
// and make an empty list, as for ICoreWebView2WebResourceResponse.
#define ABI_INTERFACE(interface, base, ...) declared<interface, base>(#interface, #base, {__VA_ARGS__})

// The table of everything to be checked. It is a function and not a global, so that slot_index
// runs, and reports its failures, inside the test that calls it. An interface or method declared
// in the header but left out here is not checked, so additions to the header belong here too.
std::vector<Declared> declarations() {
    // IUnknown's three methods take slots 0 to 2, so an interface's own methods begin at 3. A
    // method that the program does not call is held by a placeholder, since dropping one would
    // move all that follow: without unused_8, add_ContentLoading would slip from slot 9 to 8, and
    // a call to it would reach a different method. Along the chain from ICoreWebView2 to
    // ICoreWebView2_22 every slot has to be filled, because each interface starts where its base
    // ends: 60 is followed by 61, and 122 by 123.
    return {
    ABI_INTERFACE(ICoreWebView2EnvironmentOptions, IUnknown,
              ABI_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, get_Language),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, put_Language),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount),
              ABI_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount)),
    ABI_INTERFACE(ICoreWebView2EnvironmentOptions4, IUnknown,
              ABI_SLOT(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations),
              ABI_SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations)),
    ABI_INTERFACE(ICoreWebView2CustomSchemeRegistration, IUnknown,
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, get_SchemeName),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent),
              ABI_SLOT(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent)),
    ABI_INTERFACE(ICoreWebView2Deferral, IUnknown,
              ABI_SLOT(ICoreWebView2Deferral, Complete)),
    ABI_INTERFACE(ICoreWebView2HttpRequestHeaders, IUnknown,
              ABI_SLOT(ICoreWebView2HttpRequestHeaders, GetHeader),
              ABI_SLOT(ICoreWebView2HttpRequestHeaders, unused_4),
              ABI_SLOT(ICoreWebView2HttpRequestHeaders, Contains)),
    ABI_INTERFACE(ICoreWebView2WebResourceRequest, IUnknown,
              ABI_SLOT(ICoreWebView2WebResourceRequest, get_Uri),
              ABI_SLOT(ICoreWebView2WebResourceRequest, unused_4),
              ABI_SLOT(ICoreWebView2WebResourceRequest, unused_5),
              ABI_SLOT(ICoreWebView2WebResourceRequest, unused_6),
              ABI_SLOT(ICoreWebView2WebResourceRequest, unused_7),
              ABI_SLOT(ICoreWebView2WebResourceRequest, unused_8),
              ABI_SLOT(ICoreWebView2WebResourceRequest, get_Headers)),
    ABI_INTERFACE(ICoreWebView2WebResourceResponse, IUnknown),
    ABI_INTERFACE(ICoreWebView2WebResourceRequestedEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
              ABI_SLOT(ICoreWebView2WebResourceRequestedEventArgs, unused_4),
              ABI_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
              ABI_SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral)),
    ABI_INTERFACE(ICoreWebView2ContentLoadingEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2ContentLoadingEventArgs, unused_3),
              ABI_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId)),
    ABI_INTERFACE(ICoreWebView2ProcessFailedEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind)),
    ABI_INTERFACE(ICoreWebView2NavigationStartingEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, unused_4),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, unused_6),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, unused_7),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
              ABI_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId)),
    ABI_INTERFACE(ICoreWebView2NavigationCompletedEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess),
              ABI_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus),
              ABI_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId)),
    ABI_INTERFACE(ICoreWebView2NewWindowRequestedEventArgs, IUnknown,
              ABI_SLOT(ICoreWebView2NewWindowRequestedEventArgs, unused_3),
              ABI_SLOT(ICoreWebView2NewWindowRequestedEventArgs, unused_4),
              ABI_SLOT(ICoreWebView2NewWindowRequestedEventArgs, unused_5),
              ABI_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled)),
    ABI_INTERFACE(ICoreWebView2Settings, IUnknown,
              ABI_SLOT(ICoreWebView2Settings, unused_3),
              ABI_SLOT(ICoreWebView2Settings, unused_4),
              ABI_SLOT(ICoreWebView2Settings, unused_5),
              ABI_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled),
              ABI_SLOT(ICoreWebView2Settings, unused_7),
              ABI_SLOT(ICoreWebView2Settings, unused_8),
              ABI_SLOT(ICoreWebView2Settings, unused_9),
              ABI_SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled),
              ABI_SLOT(ICoreWebView2Settings, unused_11),
              ABI_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled),
              ABI_SLOT(ICoreWebView2Settings, unused_13),
              ABI_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled),
              ABI_SLOT(ICoreWebView2Settings, unused_15),
              ABI_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed)),
    ABI_INTERFACE(ICoreWebView2, IUnknown,
              ABI_SLOT(ICoreWebView2, get_Settings),
              ABI_SLOT(ICoreWebView2, get_Source),
              ABI_SLOT(ICoreWebView2, Navigate),
              ABI_SLOT(ICoreWebView2, NavigateToString),
              ABI_SLOT(ICoreWebView2, add_NavigationStarting),
              ABI_SLOT(ICoreWebView2, unused_8),
              ABI_SLOT(ICoreWebView2, add_ContentLoading),
              ABI_SLOT(ICoreWebView2, unused_10),
              ABI_SLOT(ICoreWebView2, unused_11),
              ABI_SLOT(ICoreWebView2, unused_12),
              ABI_SLOT(ICoreWebView2, unused_13),
              ABI_SLOT(ICoreWebView2, unused_14),
              ABI_SLOT(ICoreWebView2, add_NavigationCompleted),
              ABI_SLOT(ICoreWebView2, unused_16),
              ABI_SLOT(ICoreWebView2, unused_17),
              ABI_SLOT(ICoreWebView2, unused_18),
              ABI_SLOT(ICoreWebView2, unused_19),
              ABI_SLOT(ICoreWebView2, unused_20),
              ABI_SLOT(ICoreWebView2, unused_21),
              ABI_SLOT(ICoreWebView2, unused_22),
              ABI_SLOT(ICoreWebView2, unused_23),
              ABI_SLOT(ICoreWebView2, unused_24),
              ABI_SLOT(ICoreWebView2, add_ProcessFailed),
              ABI_SLOT(ICoreWebView2, unused_26),
              ABI_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
              ABI_SLOT(ICoreWebView2, unused_28),
              ABI_SLOT(ICoreWebView2, ExecuteScript),
              ABI_SLOT(ICoreWebView2, unused_30),
              ABI_SLOT(ICoreWebView2, unused_31),
              ABI_SLOT(ICoreWebView2, unused_32),
              ABI_SLOT(ICoreWebView2, unused_33),
              ABI_SLOT(ICoreWebView2, unused_34),
              ABI_SLOT(ICoreWebView2, unused_35),
              ABI_SLOT(ICoreWebView2, unused_36),
              ABI_SLOT(ICoreWebView2, unused_37),
              ABI_SLOT(ICoreWebView2, unused_38),
              ABI_SLOT(ICoreWebView2, unused_39),
              ABI_SLOT(ICoreWebView2, unused_40),
              ABI_SLOT(ICoreWebView2, unused_41),
              ABI_SLOT(ICoreWebView2, unused_42),
              ABI_SLOT(ICoreWebView2, unused_43),
              ABI_SLOT(ICoreWebView2, add_NewWindowRequested),
              ABI_SLOT(ICoreWebView2, unused_45),
              ABI_SLOT(ICoreWebView2, unused_46),
              ABI_SLOT(ICoreWebView2, unused_47),
              ABI_SLOT(ICoreWebView2, unused_48),
              ABI_SLOT(ICoreWebView2, unused_49),
              ABI_SLOT(ICoreWebView2, unused_50),
              ABI_SLOT(ICoreWebView2, unused_51),
              ABI_SLOT(ICoreWebView2, unused_52),
              ABI_SLOT(ICoreWebView2, unused_53),
              ABI_SLOT(ICoreWebView2, unused_54),
              ABI_SLOT(ICoreWebView2, add_WebResourceRequested),
              ABI_SLOT(ICoreWebView2, unused_56),
              ABI_SLOT(ICoreWebView2, unused_57),
              ABI_SLOT(ICoreWebView2, unused_58),
              ABI_SLOT(ICoreWebView2, add_WindowCloseRequested),
              ABI_SLOT(ICoreWebView2, unused_60)),
    ABI_INTERFACE(ICoreWebView2_2, ICoreWebView2,
              ABI_SLOT(ICoreWebView2_2, unused_61),
              ABI_SLOT(ICoreWebView2_2, unused_62),
              ABI_SLOT(ICoreWebView2_2, unused_63),
              ABI_SLOT(ICoreWebView2_2, unused_64),
              ABI_SLOT(ICoreWebView2_2, unused_65),
              ABI_SLOT(ICoreWebView2_2, unused_66),
              ABI_SLOT(ICoreWebView2_2, unused_67)),
    ABI_INTERFACE(ICoreWebView2_3, ICoreWebView2_2,
              ABI_SLOT(ICoreWebView2_3, unused_68),
              ABI_SLOT(ICoreWebView2_3, unused_69),
              ABI_SLOT(ICoreWebView2_3, unused_70),
              ABI_SLOT(ICoreWebView2_3, unused_71),
              ABI_SLOT(ICoreWebView2_3, unused_72)),
    ABI_INTERFACE(ICoreWebView2_4, ICoreWebView2_3,
              ABI_SLOT(ICoreWebView2_4, unused_73),
              ABI_SLOT(ICoreWebView2_4, unused_74),
              ABI_SLOT(ICoreWebView2_4, unused_75),
              ABI_SLOT(ICoreWebView2_4, unused_76)),
    ABI_INTERFACE(ICoreWebView2_5, ICoreWebView2_4,
              ABI_SLOT(ICoreWebView2_5, unused_77),
              ABI_SLOT(ICoreWebView2_5, unused_78)),
    ABI_INTERFACE(ICoreWebView2_6, ICoreWebView2_5,
              ABI_SLOT(ICoreWebView2_6, unused_79)),
    ABI_INTERFACE(ICoreWebView2_7, ICoreWebView2_6,
              ABI_SLOT(ICoreWebView2_7, unused_80)),
    ABI_INTERFACE(ICoreWebView2_8, ICoreWebView2_7,
              ABI_SLOT(ICoreWebView2_8, unused_81),
              ABI_SLOT(ICoreWebView2_8, unused_82),
              ABI_SLOT(ICoreWebView2_8, unused_83),
              ABI_SLOT(ICoreWebView2_8, unused_84),
              ABI_SLOT(ICoreWebView2_8, unused_85),
              ABI_SLOT(ICoreWebView2_8, unused_86),
              ABI_SLOT(ICoreWebView2_8, unused_87)),
    ABI_INTERFACE(ICoreWebView2_9, ICoreWebView2_8,
              ABI_SLOT(ICoreWebView2_9, unused_88),
              ABI_SLOT(ICoreWebView2_9, unused_89),
              ABI_SLOT(ICoreWebView2_9, unused_90),
              ABI_SLOT(ICoreWebView2_9, unused_91),
              ABI_SLOT(ICoreWebView2_9, unused_92),
              ABI_SLOT(ICoreWebView2_9, unused_93),
              ABI_SLOT(ICoreWebView2_9, unused_94),
              ABI_SLOT(ICoreWebView2_9, unused_95),
              ABI_SLOT(ICoreWebView2_9, unused_96)),
    ABI_INTERFACE(ICoreWebView2_10, ICoreWebView2_9,
              ABI_SLOT(ICoreWebView2_10, unused_97),
              ABI_SLOT(ICoreWebView2_10, unused_98)),
    ABI_INTERFACE(ICoreWebView2_11, ICoreWebView2_10,
              ABI_SLOT(ICoreWebView2_11, unused_99),
              ABI_SLOT(ICoreWebView2_11, unused_100),
              ABI_SLOT(ICoreWebView2_11, unused_101)),
    ABI_INTERFACE(ICoreWebView2_12, ICoreWebView2_11,
              ABI_SLOT(ICoreWebView2_12, unused_102),
              ABI_SLOT(ICoreWebView2_12, unused_103),
              ABI_SLOT(ICoreWebView2_12, unused_104)),
    ABI_INTERFACE(ICoreWebView2_13, ICoreWebView2_12,
              ABI_SLOT(ICoreWebView2_13, unused_105)),
    ABI_INTERFACE(ICoreWebView2_14, ICoreWebView2_13,
              ABI_SLOT(ICoreWebView2_14, unused_106),
              ABI_SLOT(ICoreWebView2_14, unused_107),
              ABI_SLOT(ICoreWebView2_14, unused_108)),
    ABI_INTERFACE(ICoreWebView2_15, ICoreWebView2_14,
              ABI_SLOT(ICoreWebView2_15, unused_109),
              ABI_SLOT(ICoreWebView2_15, unused_110),
              ABI_SLOT(ICoreWebView2_15, unused_111),
              ABI_SLOT(ICoreWebView2_15, unused_112)),
    ABI_INTERFACE(ICoreWebView2_16, ICoreWebView2_15,
              ABI_SLOT(ICoreWebView2_16, unused_113),
              ABI_SLOT(ICoreWebView2_16, unused_114),
              ABI_SLOT(ICoreWebView2_16, unused_115)),
    ABI_INTERFACE(ICoreWebView2_17, ICoreWebView2_16,
              ABI_SLOT(ICoreWebView2_17, unused_116)),
    ABI_INTERFACE(ICoreWebView2_18, ICoreWebView2_17,
              ABI_SLOT(ICoreWebView2_18, unused_117),
              ABI_SLOT(ICoreWebView2_18, unused_118)),
    ABI_INTERFACE(ICoreWebView2_19, ICoreWebView2_18,
              ABI_SLOT(ICoreWebView2_19, unused_119),
              ABI_SLOT(ICoreWebView2_19, unused_120)),
    ABI_INTERFACE(ICoreWebView2_20, ICoreWebView2_19,
              ABI_SLOT(ICoreWebView2_20, unused_121)),
    ABI_INTERFACE(ICoreWebView2_21, ICoreWebView2_20,
              ABI_SLOT(ICoreWebView2_21, unused_122)),
    ABI_INTERFACE(ICoreWebView2_22, ICoreWebView2_21,
              ABI_SLOT(ICoreWebView2_22, AddWebResourceRequestedFilterWithRequestSourceKinds)),
    ABI_INTERFACE(ICoreWebView2Controller, IUnknown,
              ABI_SLOT(ICoreWebView2Controller, unused_3),
              ABI_SLOT(ICoreWebView2Controller, put_IsVisible),
              ABI_SLOT(ICoreWebView2Controller, unused_5),
              ABI_SLOT(ICoreWebView2Controller, put_Bounds),
              ABI_SLOT(ICoreWebView2Controller, unused_7),
              ABI_SLOT(ICoreWebView2Controller, unused_8),
              ABI_SLOT(ICoreWebView2Controller, unused_9),
              ABI_SLOT(ICoreWebView2Controller, unused_10),
              ABI_SLOT(ICoreWebView2Controller, unused_11),
              ABI_SLOT(ICoreWebView2Controller, MoveFocus),
              ABI_SLOT(ICoreWebView2Controller, unused_13),
              ABI_SLOT(ICoreWebView2Controller, unused_14),
              ABI_SLOT(ICoreWebView2Controller, unused_15),
              ABI_SLOT(ICoreWebView2Controller, unused_16),
              ABI_SLOT(ICoreWebView2Controller, unused_17),
              ABI_SLOT(ICoreWebView2Controller, unused_18),
              ABI_SLOT(ICoreWebView2Controller, unused_19),
              ABI_SLOT(ICoreWebView2Controller, unused_20),
              ABI_SLOT(ICoreWebView2Controller, unused_21),
              ABI_SLOT(ICoreWebView2Controller, unused_22),
              ABI_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
              ABI_SLOT(ICoreWebView2Controller, Close),
              ABI_SLOT(ICoreWebView2Controller, get_CoreWebView2)),
    ABI_INTERFACE(ICoreWebView2Environment, IUnknown,
              ABI_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller),
              ABI_SLOT(ICoreWebView2Environment, CreateWebResourceResponse)),
    ABI_INTERFACE(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown,
              ABI_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown,
              ABI_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown,
              ABI_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown,
              ABI_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2ContentLoadingEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2ProcessFailedEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2NavigationStartingEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2NavigationCompletedEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2NewWindowRequestedEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2WebResourceRequestedEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke)),
    ABI_INTERFACE(ICoreWebView2WindowCloseRequestedEventHandler, IUnknown,
              ABI_SLOT(ICoreWebView2WindowCloseRequestedEventHandler, Invoke)),
    };
}

#undef ABI_SLOT
#undef ABI_INTERFACE

// "HRESULT Navigate(LPCWSTR uri)" -> "Navigate"
std::string method_name(std::string_view slot) {
    // Everything from the parenthesis on is parameters, whose types and names bring blanks of
    // their own.
    const auto open = slot.find('(');
    // Searching backwards from the parenthesis finds the blank just before the name, however many
    // words the return type has.
    const auto space = slot.rfind(' ', open);
    // In the example above the blank is at 7 and the parenthesis at 16, so 8 characters are taken
    // from position 8. Text without a blank before the name works as well: npos + 1 wraps round to
    // 0, and the length comes out as the position of the parenthesis.
    return std::string(slot.substr(space + 1, open - space - 1));
}

// Loads the published facts anew for each test, as GoogleTest builds a fresh fixture every time.
// The tests expect an object "interfaces" that maps a name to its "iid", its "base" and its
// "slots", the last being a list of method signatures in vtable order.
class WebView2AbiTest : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test's body, so the tests may use facts
    // without asking whether it was loaded.
    void SetUp() override {
        // The path is a macro that the build has to define as a string literal.
        std::ifstream in(WEBVIEW2_ABI_JSON, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << WEBVIEW2_ABI_JSON;
        // The extra parentheses around the first iterator matter: without them the line would
        // declare a function instead of a string.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // This form of Parse copies the strings into the document, so facts stays usable after the
        // local text is gone.
        facts.Parse(text.c_str());
        ASSERT_FALSE(facts.HasParseError());
        // Looking up a missing member with the index operator trips an assertion inside RapidJSON,
        // so the member that both tests start from is checked first.
        ASSERT_TRUE(facts.HasMember("interfaces"));
    }
    rapidjson::Document facts;
};

TEST_F(WebView2AbiTest, EveryDeclaredInterfaceHasItsIdentifierBaseAndSlots) {
    const auto& interfaces = facts["interfaces"];
    // Goes from the declarations to the facts and not the other way round: interfaces that only
    // the facts know are no failure, as the program declares just what it uses.
    for (const Declared& declared : declarations()) {
        SCOPED_TRACE(std::string(declared.name));
        // RapidJSON's lookups here take a zero-terminated string, which a string_view does not
        // promise.
        const std::string name(declared.name);
        // A missing entry ends the whole test, since nothing could be read for it. The comparisons
        // further down only record a failure and go on, so one run shows every wrong slot of an
        // interface.
        ASSERT_TRUE(interfaces.HasMember(name.c_str()));
        const auto& fact = interfaces[name.c_str()];
        // Equal identifiers matter because QueryInterface finds an interface by this value alone;
        // a wrong digit would make it refuse, or hand out something else.
        EXPECT_EQ(declared.iid, fact["iid"].GetString());
        // The text here is the base that the static_assert in declared has tied to the C++ type,
        // so a match confirms the inheritance in the header and not just a label.
        EXPECT_EQ(declared.base, fact["base"].GetString());
        // The list covers the whole vtable with the inherited methods in front, which is why the
        // absolute slot numbers can index it directly.
        const auto& slots = fact["slots"];
        for (const Method& method : declared.methods) {
            SCOPED_TRACE(std::string(method.name));
            // Checked before the slot is used as an index; a method declared beyond the end of the
            // published vtable stops the test here.
            ASSERT_LT(method.slot, slots.Size());
            // The prefix is 7 characters long, so what follows it is the number: "unused_26" has
            // to be in slot 26. A placeholder is compared with its own number only, not with the
            // method the facts list there. A method missing or added ahead of it is therefore
            // reported at the first name that no longer fits.
            if (method.name.starts_with("unused_")) {
                // A placeholder names the slot it holds.
                EXPECT_EQ(std::string(method.name.substr(7)), std::to_string(method.slot));
            } else {
                // Only the name is compared. Return type and parameters are not, so a change to a
                // signature in the header has to be checked by hand.
                EXPECT_EQ(method_name(slots[static_cast<rapidjson::SizeType>(method.slot)].GetString()), method.name);
            }
        }
    }
}

// The one interface declared beyond the facts: what the facts do tell of it holds, its base and
// that its method continues the base's vtable.
TEST_F(WebView2AbiTest, TheStatusOfANavigationContinuesTheNavigationsArguments) {
    // Decided when the test is compiled; the slot below would mean little if the interface did not
    // extend this base.
    static_assert(std::is_base_of_v<ICoreWebView2NavigationCompletedEventArgs, ICoreWebView2NavigationCompletedEventArgs2>);
    const auto& base = facts["interfaces"]["ICoreWebView2NavigationCompletedEventArgs"];
    // The number of slots in the base is also the index of the first slot after it. The base's own
    // methods are at 3, 4 and 5, so with a list of 6 entries the new method has to be in slot 6.
    EXPECT_EQ(slot_index(&ICoreWebView2NavigationCompletedEventArgs2::get_HttpStatusCode), base["slots"].Size());
    // Fails on purpose once the facts describe this interface, because the full check in the table
    // can then replace this partial one.
    EXPECT_FALSE(facts["interfaces"].HasMember("ICoreWebView2NavigationCompletedEventArgs2"))
        << "now among the facts: move it to the table above";
}

}  // namespace
}  // namespace druvanta::webview2
