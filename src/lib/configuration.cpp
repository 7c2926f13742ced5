#include "configuration.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "manifest_trust.hpp"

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

// Test builds only (never the product): the test's servers listen on ports the system chose,
// over HTTPS with a certificate of their own, and sign with the test's keys.
void take_test_endpoints([[maybe_unused]] Configuration& configuration) {
#if DRUVANTA_TEST_ENDPOINTS
    if (const char* url = std::getenv("DRUVANTA_TEST_DASHBOARD_URL")) configuration.shell.dashboard_url = url;
    if (const char* delay = std::getenv("DRUVANTA_TEST_UPDATE_CHECK_DELAY_MS")) {
        configuration.shell.update_first_check = std::chrono::milliseconds(std::strtoll(delay, nullptr, 10));
    }
    OperationSettings& operations = configuration.operations;
    if (const char* url = std::getenv("DRUVANTA_TEST_RELEASE_BASE_URL")) operations.release_base_url = url;
    if (const char* keys = std::getenv("DRUVANTA_TEST_RELEASE_KEYS")) operations.release_keys = release_keys_from_build(keys);
    if (const char* ca_file = std::getenv("DRUVANTA_TEST_EXTRA_CA_FILE")) {
        std::ifstream in(ca_file, std::ios::binary);
        operations.http.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
#endif
}

}  // namespace

Configuration Configuration::compiled_in() {
    Configuration configuration;
    AppSettings& shell = configuration.shell;
    shell.identifier = DRUVANTA_APP_IDENTIFIER;
    shell.dashboard_url = DRUVANTA_DASHBOARD_URL;
    shell.automation_allowed = DRUVANTA_ALLOW_AUTOMATION;
    shell.window.hardware_acceleration = DRUVANTA_WINDOW_HARDWARE_ACCELERATION;
    OperationSettings& operations = configuration.operations;
    operations.release_base_url = DRUVANTA_RELEASE_BASE_URL;
    operations.release_keys = release_keys_from_build(DRUVANTA_RELEASE_KEYS);
    operations.http = HttpSettings::application();
    take_test_endpoints(configuration);
    return configuration;
}

}  // namespace druvanta
