#pragma once

// The passphrase of the secret key: from DRUVANTA_RELEASE_PASSPHRASE for unattended use,
// otherwise asked on the terminal without echo. Blocking (waits for the person).

#include <expected>
#include <string>
#include <string_view>

namespace druvanta::release {

inline constexpr std::string_view kPassphraseVariable = "DRUVANTA_RELEASE_PASSPHRASE";

enum class Confirmation { Once, Twice };

// The passphrase, never empty; Twice asks again on the terminal and refuses a difference.
std::expected<std::string, std::string> read_passphrase(std::string_view prompt, Confirmation confirmation);

}  // namespace druvanta::release
