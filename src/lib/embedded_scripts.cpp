/*
 * Turns the script bytes linked into the program into strings.
 */
#include "embedded_scripts.hpp"

#include <cstddef>

namespace druvanta::embedded {
extern const unsigned char page_bridge_js[];
extern const std::size_t page_bridge_js_size;
extern const unsigned char link_opener_js[];
extern const std::size_t link_opener_js_size;
}  // namespace druvanta::embedded

namespace druvanta {

std::string embedded_script(Script script) {
    using namespace embedded;
    switch (script) {
    // The length comes from the size symbol, so the bytes need no closing NUL and one inside them
    // would not cut the text short.
    case Script::PageBridge: return {reinterpret_cast<const char*>(page_bridge_js), page_bridge_js_size};
    case Script::LinkOpener: return {reinterpret_cast<const char*>(link_opener_js), link_opener_js_size};
    }
    return {};
}

}  // namespace druvanta
