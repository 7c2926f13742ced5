#include "app_settings.hpp"

namespace druvanta {

AppSettings AppSettings::compiled_in() {
    AppSettings settings;
    settings.identifier = DRUVANTA_APP_IDENTIFIER;
    settings.dashboard_url = DRUVANTA_DASHBOARD_URL;
    settings.release_base_url = DRUVANTA_RELEASE_BASE_URL;
    settings.automation_allowed = DRUVANTA_ALLOW_AUTOMATION;
    settings.window.hardware_acceleration = DRUVANTA_WINDOW_HARDWARE_ACCELERATION;
    return settings;
}

}  // namespace druvanta
