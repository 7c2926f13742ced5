// Runs the URL-scheme setup hook once with the compiled-in settings, as the application does at
// start; prints the error and exits with 1 when it fails.
#include <cstdio>

#include "configuration.hpp"
#include "url_scheme_registration.hpp"

int main() {
    const auto registered = druvanta::register_url_scheme(druvanta::Configuration::compiled_in().shell);
    if (registered) return 0;
    std::fprintf(stderr, "%s\n", registered.error().c_str());
    return 1;
}
