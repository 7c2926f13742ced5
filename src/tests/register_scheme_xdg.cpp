// Registers the druvanta: scheme for the executable named on the command line, as the window
// does for itself at start-up, under whatever XDG directories the environment gives.
#include <cstdio>

#include "app_settings.hpp"
#include "xdg_scheme_registration.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: register-scheme-xdg EXECUTABLE\n");
        return 2;
    }
    druvanta::AppSettings settings;
    settings.identifier = "com.druvanta.desktop";
    const auto registered = druvanta::register_url_scheme_for(settings, argv[1]);
    if (!registered) {
        std::fprintf(stderr, "%s\n", registered.error().c_str());
        return 1;
    }
    return 0;
}
