#include <cstdlib>
#include <fstream>
#include <iterator>

#include "application.hpp"

namespace druvanta {

ApplicationOptions ApplicationOptions::compiled_in() {
    ApplicationOptions options;
    options.release_base_url = DRUVANTA_RELEASE_BASE_URL;
#if DRUVANTA_TEST_ENDPOINTS
    // Test builds only (never the product): the test's server listens on a port the system chose,
    // over HTTPS with a certificate of its own.
    if (const char* url = std::getenv("DRUVANTA_TEST_RELEASE_BASE_URL")) options.release_base_url = url;
    if (const char* ca_file = std::getenv("DRUVANTA_TEST_EXTRA_CA_FILE")) {
        std::ifstream in(ca_file, std::ios::binary);
        options.http.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#endif
    return options;
}

}  // namespace druvanta
