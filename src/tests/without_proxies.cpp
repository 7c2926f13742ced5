// The networked tests talk to fixture servers on 127.0.0.1 only: proxy variables of the machine
// running them must not route those requests elsewhere. Tests of proxy handling set their own.
#include <initializer_list>

#include "temp_dir.hpp"

namespace {

const bool kProxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        druvanta::testing::set_process_variable(name, nullptr);
    }
    return true;
}();

}  // namespace
