#pragma once

#include <string_view>

namespace druvanta {

// How the host's file system orders two names (UTF-16 code units) when it ignores letter case:
// negative, zero or positive as a comes before, with or after b, zero where it takes both for
// one name. On Windows this is the system's own ordinal comparison that ignores case
// (CompareStringOrdinal), which folds every letter it has an upper case for, not ASCII only, and
// never folds one letter into two ("ß" is not "SS"). A total order, any thread.
using CaselessOrder = int (*)(std::wstring_view a, std::wstring_view b);

// The host's order, or none where the file system keeps names apart by case (POSIX).
CaselessOrder host_caseless_order();

}  // namespace druvanta
