/*
 * Makes a signing key and stores it as an encrypted secret file and a public file. The existing
 * paths, the key, the passphrase and the encryption are all settled before the first write, so a
 * refusal there leaves no file behind.
 */
#include <cstdio>
#include <system_error>

#include "commands.hpp"
#include "passphrase.hpp"
#include "release_key.hpp"
#include "tree_files.hpp"

namespace druvanta::release {

int refuse(std::string_view text) {
    std::fprintf(stderr, "druvanta-release: %.*s\n", static_cast<int>(text.size()), text.data());
    return kExitFailure;
}

int run_keygen(const Arguments& arguments) {
    const fs::path secret = *arguments.value("--secret-key");
    const fs::path public_file = *arguments.value("--public-key");
    for (const auto& path : {secret, public_file}) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling symlink counts as existing too.
        if (fs::exists(fs::symlink_status(path, error))) return refuse(path.string() + " exists; a key is never overwritten");
    }
    const auto key = SecretKey::generate();
    if (!key) return refuse(key.error());
    const auto passphrase = read_passphrase("passphrase for the new secret key: ", Confirmation::Twice);
    if (!passphrase) return refuse(passphrase.error());
    const auto pem = key->encrypted_pem(*passphrase);
    if (!pem) return refuse(pem.error());
    // Mode 0600 keeps the file to its owner. The secret goes first, so a failure here leaves no
    // public key without its secret.
    if (auto written = write_by_rename(secret, *pem, 0600); !written) return refuse(written.error());
    if (auto written = write_by_rename(public_file, key->public_key_file()); !written) return refuse(written.error());
    std::fprintf(stderr,
                 "key %s: secret key in %s (PKCS#8, encrypted with the passphrase; keep a copy offline),\n"
                 "public key in %s. The line for DRUVANTA_RELEASE_KEYS (the current key, then ';' and the next):\n",
                 key_id_text(key->public_key().id).c_str(), secret.c_str(), public_file.c_str());
    // Alone on standard output, so a script can capture just this line.
    std::printf("%s\n", key->public_key_line().c_str());
    return kExitSuccess;
}

}  // namespace druvanta::release
