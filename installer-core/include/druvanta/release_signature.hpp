#pragma once

// Signed manifests: a release server's manifest counts only when a key the build trusts signed
// its exact bytes. The signature is a minisign file (so that anyone can check a release with
// `minisign -V`): Ed25519 over the BLAKE2b-512 digest of the file ("ED", minisign's default) or
// over the file itself (the legacy "Ed"), a key id, and a trusted comment covered by a second,
// global signature. The trusted comment says what the signature vouches for:
//
//   druvanta-manifest component=runtime seq=1766030000 expires=2027-01-17T00:00:00Z
//
// Unknown fields are ignored. No function here does I/O or keeps state; any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "druvanta/installer_error.hpp"

namespace druvanta {

using KeyId = std::array<unsigned char, 8>;

// A minisign Ed25519 public key.
struct ReleaseKey {
    KeyId id{};
    std::array<unsigned char, 32> public_key{};
};

// Reads a key written as the base64 line of a minisign .pub file ("RW..."); none when the
// line is not such a key.
[[nodiscard]] std::optional<ReleaseKey> parse_release_key(std::string_view base64_line);

// A key id as minisign shows it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// A time as the trusted comment writes it: 2027-01-17T00:00:00Z.
std::string utc_text(std::chrono::sys_seconds time);
[[nodiscard]] std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view text);

// What a signature that checked out vouches for.
struct SignedManifest {
    std::string component;  // "runtime" or "engine/cuda"
    std::uint64_t seq = 0;
    std::chrono::sys_seconds expires{};
    KeyId key_id{};
};

// The newest manifest accepted before for a component: its sequence and the key that signed it.
struct AcceptedManifest {
    std::uint64_t seq = 0;
    KeyId key_id{};
};

// What a manifest's signature is checked against.
struct SignatureCheck {
    std::span<const ReleaseKey> keys;                      // the keys the build trusts
    std::string_view component;                            // the component the manifest was fetched for
    std::chrono::sys_seconds now{};                        // this computer's clock
    std::optional<AcceptedManifest> accepted_before;       // ignored when its key is no longer trusted
};

// The name of a manifest's signature file: the SHA-256 of its bytes as served, in lower-case hex,
// then ".minisig". A signature file thus never changes and no cache can pair a new manifest
// with an old signature.
std::string signature_file_name(std::string_view manifest);

// How long past its `expires` a manifest is still taken: a publisher's late re-signing or a
// clock that runs ahead must not stop installs at once.
inline constexpr std::chrono::hours kExpiryGrace{24};

// Checks manifest (the bytes exactly as served) against signature_file (the .minisig text): the
// file's form, a trusted key, the signature over the bytes, the global signature over the trusted
// comment, then the comment's component, expiry (no "not valid yet": a clock that is behind never
// breaks installs) and a sequence no lower than the one accepted before. Answers what it vouches
// for, or the untrusted-manifest error saying which check failed.
[[nodiscard]] Result<SignedManifest> check_manifest_signature(std::string_view manifest,
                                                              std::string_view signature_file,
                                                              const SignatureCheck& check);

}  // namespace druvanta
