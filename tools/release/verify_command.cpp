/*
 * Carries out the verify command: loads the keys, decides from the operand whether a server or a
 * tree on disk is meant, and passes the verdicts of either check to print_verdicts. Problems that
 * prevent a check end in refuse, whose value becomes the exit status.
 */
#include <chrono>

#include "commands.hpp"
#include "tree_files.hpp"
#include "verify_served.hpp"
#include "verify_tree.hpp"

namespace druvanta::release {

int run_verify(const Arguments& arguments) {
    // Needs at least one positional argument.
    const std::string& operand = arguments.positional[0];
    const auto keys = trusted_keys(arguments);
    if (!keys) return refuse(keys.error());
    // One clock reading in whole seconds serves the whole run, so the components are judged at the
    // same moment.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (!is_server_address(operand)) {
        if (arguments.has("--ca-file")) return refuse("--ca-file is for verifying a server (an https:// URL)");
        const auto verdicts = verify_tree(operand, *keys, arguments.has("--allow-http"), now);
        // Without this test an empty list would pass through print_verdicts as a success.
        if (verdicts.empty()) return refuse("nothing is published in " + operand);
        return print_verdicts(verdicts);
    }
    ServedCheck check{operand, *keys, arguments.has("--allow-http"), {}, now};
    if (const auto ca_file = arguments.value("--ca-file")) {
        const auto pem = read_whole_file(*ca_file);
        if (!pem) return refuse("cannot read the CA file " + *ca_file);
        check.extra_ca_pem = *pem;
    }
    const auto verdicts = verify_served(check);
    if (!verdicts) return refuse(verdicts.error());
    if (verdicts->empty()) return refuse("nothing is published at " + operand);
    return print_verdicts(*verdicts);
}

}  // namespace druvanta::release
