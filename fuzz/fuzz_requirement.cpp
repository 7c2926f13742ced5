// Any text parses to a requirement or a reason; a parsed requirement can be matched, and a
// parsed version writes back to the text it came from.
#include <cstdlib>
#include <string_view>

#include "druvanta/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto requirement = druvanta::parse_requirement(text);
    if (requirement && requirement->comparators.size() > 32) std::abort();
    if (!requirement && requirement.error().empty()) std::abort();
    const auto version = druvanta::parse_version(text);
    if (version) {
        if (version->to_string() != text) std::abort();
        if (requirement) (void)requirement->matches(*version);
    }
    if (requirement) {
        for (const char* v : {"0.0.0", "0.3.1", "1.2.3-beta.1", "18446744073709551615.0.0"}) {
            (void)requirement->matches(druvanta::parse_version(v).value());
        }
    }
    return 0;
}
