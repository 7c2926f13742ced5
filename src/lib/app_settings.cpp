#include "app_settings.hpp"

#include <cstdlib>

namespace druvanta {

AppSettings AppSettings::compiled_in() {
    AppSettings settings;
    settings.identifier = DRUVANTA_APP_IDENTIFIER;
    settings.dashboard_url = DRUVANTA_DASHBOARD_URL;
    settings.automation_allowed = DRUVANTA_ALLOW_AUTOMATION;
    settings.window.hardware_acceleration = DRUVANTA_WINDOW_HARDWARE_ACCELERATION;
#if DRUVANTA_TEST_ENDPOINTS
    // Test builds only (never the product): the test's pages are served on a port the system chose.
    if (const char* url = std::getenv("DRUVANTA_TEST_DASHBOARD_URL")) settings.dashboard_url = url;
#endif
    return settings;
}

}  // namespace druvanta
