#pragma once

#include <string_view>

namespace druvanta {

struct BuiltinEntry;

// What a page call's name is, decided once for the permission rule and the surface alike.
enum class PageCallKind {
    Command,         // one of the twelve commands
    GrantedBuiltin,  // a built-in inside the dashboard's permission set
    RefusedBuiltin,  // a built-in the shell knows but never grants
    Unknown,         // neither: the dispatcher answers that it has no such command
};

struct ClassifiedCall {
    PageCallKind kind;
    const BuiltinEntry* builtin;  // set for the two built-in kinds
};

ClassifiedCall classify_page_call(std::string_view name);

}  // namespace druvanta
