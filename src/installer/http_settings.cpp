#include "http_settings.hpp"

#include <cstddef>

namespace druvanta {

namespace embedded {
extern const unsigned char extra_ca[];
extern const std::size_t extra_ca_size;
}  // namespace embedded

HttpSettings HttpSettings::application() {
    HttpSettings settings;
    settings.extra_ca_pem.assign(reinterpret_cast<const char*>(embedded::extra_ca), embedded::extra_ca_size);
    return settings;
}

}  // namespace druvanta
