#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "application.hpp"

namespace druvanta {

namespace {

// The build checked the compiled-in keys; a test's own keys that do not read stop the test loudly
// rather than turn the checks off.
std::vector<ReleaseKey> release_keys_from_build(const char* text) {
    auto keys = release_keys_from(text);
    if (!keys) {
        std::fprintf(stderr, "the release keys do not read as minisign public keys: %s\n", text);
        std::abort();
    }
    return std::move(*keys);
}

}  // namespace

ApplicationOptions ApplicationOptions::compiled_in() {
    ApplicationOptions options;
    options.release_base_url = DRUVANTA_RELEASE_BASE_URL;
    options.release_keys = release_keys_from_build(DRUVANTA_RELEASE_KEYS);
#if DRUVANTA_TEST_ENDPOINTS
    // Test builds only (never the product): the test's server listens on a port the system chose,
    // over HTTPS with a certificate of its own.
    if (const char* url = std::getenv("DRUVANTA_TEST_RELEASE_BASE_URL")) options.release_base_url = url;
    if (const char* keys = std::getenv("DRUVANTA_TEST_RELEASE_KEYS")) options.release_keys = release_keys_from_build(keys);
    if (const char* ca_file = std::getenv("DRUVANTA_TEST_EXTRA_CA_FILE")) {
        std::ifstream in(ca_file, std::ios::binary);
        options.http.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#endif
    return options;
}

}  // namespace druvanta
