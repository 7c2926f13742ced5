/*
 * Holds the tool's commands as data: each row joins the help texts, the operand limits, the
 * options and a pointer to the handler. Option entries that publish and resign share are defined
 * once above the table. command_table hands the rows out read-only, so a new command is a new row
 * here plus a declaration in commands.hpp. Handlers rely on their row: they index operands and
 * dereference required options without testing them, so the minimum operand count and the required
 * list must cover what the handler reads that way.
 */
#include "command_line.hpp"
#include "commands.hpp"

namespace druvanta::release {

namespace {

// For commands that read an existing key. keygen spells out its own --secret-key entry, because
// there the file is an output.
constexpr OptionEntry kSecretKey{"--secret-key", "FILE", false, "the secret key keygen wrote"};
// The default is written out as text here, while the code takes it from kDefaultValidity; changing
// that constant means changing this text.
constexpr OptionEntry kValidFor{"--valid-for", "DURATION", false,
                               "how long clients take the signature: 30d (the default), 36h, 90m"};
// The help carries its own line break and indentation, so the column of its second line is fixed
// here.
constexpr OptionEntry kSeq{"--seq", "N", false,
                          "the signature's sequence number (default: the larger of the last one + 1 and the Unix time);\n"
                          "                                  one not above the last is refused"};
// The empty value text makes this a flag. verify has its own entry of the same name, since there
// it covers the tree's URL as well.
constexpr OptionEntry kAllowHttp{"--allow-http", "", false, "take http:// artifact URLs (for tests only)"};

// Fields are given by position, in CommandEntry's order. The operand limits match what handlers
// index: 3, 3 lets run_publish read positional[0] to positional[2], while 1, 2 makes run_resign
// test the size before it reads positional[1]. A required name is plain text that the compiler
// does not tie to the option entry, so renaming an option means changing both.
const std::vector<CommandEntry> kCommands = {
    {"keygen", "", 0, 0, "make a signing key",
     "Writes a new Ed25519 secret key as PKCS#8 PEM, encrypted with a passphrase (asked twice on the\n"
     "terminal, or taken from DRUVANTA_RELEASE_PASSPHRASE), and its public key in minisign's .pub form.\n"
     "Prints the public key's line for DRUVANTA_RELEASE_KEYS on standard output. Existing files are\n"
     "never overwritten. Keep a copy of the secret key offline: a lost key cannot sign updates.",
     {{"--secret-key", "FILE", false, "where the encrypted secret key goes"},
      {"--public-key", "FILE", false, "where the public key goes (minisign's .pub form)"}},
     {"--secret-key", "--public-key"},
     run_keygen},
    {"add", "TREE COMPONENT VERSION", 3, 3, "add a version and its artifacts to a release tree",
     "Copies each artifact to artifacts/{runtime,engines/cuda,desktop}/VERSION/ in TREE, hashing it,\n"
     "and writes releases/{runtime,engines/cuda,desktop}/VERSION/manifest.json naming them under URL. Engine\n"
     "artifacts name the runtime versions they work with (runtimeCompat), which a published runtime\n"
     "must satisfy. VERSION is a semantic version that every platform can hold as a directory name.\n"
     "A published version never changes: adding it again with other bytes is refused.",
     {{"--artifact", "TARGET=FILE[:REQUIREMENT]", true, "an artifact: its target, its file, for engines its runtimeCompat"},
      {"--base-url", "URL", false, "where TREE is served from (https)"},
      {"--minimum-supported", "VERSION", false, "the manifest's minimumSupported (default: VERSION)"},
      {"--release-date", "DATE", false, "the manifest's releaseDate, 2026-12-18 (default: today, UTC)"},
      kAllowHttp},
     {"--artifact", "--base-url"},
     run_add},
    {"publish", "TREE COMPONENT VERSION", 3, 3, "make an added version the latest, signed",
     "Checks the version's manifest as the client will and every artifact's digest, signs it, and\n"
     "writes the signature to releases/signatures/{sha256 of the manifest}.minisig, then beside\n"
     "latest/manifest.json, then latest/manifest.json itself: each by rename, so that no client\n"
     "finds a manifest without its signature.",
     {kSecretKey, kValidFor, kSeq, kAllowHttp},
     {"--secret-key"},
     run_publish},
    {"resign", "TREE [COMPONENT]", 1, 2, "sign the latest manifests again with a new seq and expiry",
     "Signs each published latest manifest (or COMPONENT's) again, same bytes, new seq and expires:\n"
     "meant for a timer that runs well before the signatures expire.",
     {kSecretKey, kValidFor, kSeq, kAllowHttp},
     {"--secret-key"},
     run_resign},
    {"verify", "TREE|URL", 1, 1, "check a release tree, or the server that serves it, as the client will",
     "Checks each latest manifest with the client's own checks (signature by a trusted key, component,\n"
     "expiry, the decoder) and what stands behind it. For a TREE: the version manifest, the artifact\n"
     "digests and runtimeCompat. For a URL (https://, the base the client is built with): over the\n"
     "network with the client's own HTTP client, roots and proxies, the manifest and its signature as\n"
     "an install fetches them, the version's manifest, and every artifact URL answering a GET (only\n"
     "its status is read; the body is not downloaded). Warns when a signature expires within 7 days.",
     {{"--public-key", "FILE", true, "a trusted public key (.pub); default: DRUVANTA_RELEASE_KEYS"},
      {"--ca-file", "FILE", false, "a PEM CA trusted besides the client's roots (a URL only; for tests)"},
      {"--allow-http", "", false, "take an http:// URL and http:// artifact URLs (for tests only)"}},
     {},
     run_verify},
    {"prune", "TREE", 1, 1, "remove old versions",
     "Removes every version but the newest N of each component and the one latest names: its\n"
     "manifest, its artifacts and its signature.",
     {{"--keep", "N", false, "how many of the newest versions stay"},
      {"--dry-run", "", false, "only say what would be removed"}},
     {"--keep"},
     run_prune},
};

}  // namespace

// The vector lives until the process ends and never changes, so pointers into its rows stay valid.
// It is filled during static initialization, so call this from main onwards, not from another
// file's static initializer.
std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace druvanta::release
