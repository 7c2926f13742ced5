#pragma once
// Stand-in for the Windows header of the same name (see objbase.h here).

#include <cstdint>

struct EventRegistrationToken {
    std::int64_t value;
};
