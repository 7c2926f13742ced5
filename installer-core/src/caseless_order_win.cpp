#include "caseless_order.hpp"

#include <windows.h>

namespace druvanta {

namespace {

int compare_ignoring_case(std::wstring_view a, std::wstring_view b) {
    // An empty view may have no data; the call wants a string either way.
    const wchar_t* first = a.empty() ? L"" : a.data();
    const wchar_t* second = b.empty() ? L"" : b.data();
    return ::CompareStringOrdinal(first, static_cast<int>(a.size()), second, static_cast<int>(b.size()), TRUE) - CSTR_EQUAL;
}

}  // namespace

CaselessOrder host_caseless_order() { return compare_ignoring_case; }

}  // namespace druvanta
