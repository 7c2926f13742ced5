// Any text decodes to a manifest or to a bad-manifest error with a position; never a crash.
#include <cstdlib>
#include <string_view>

#include "druvanta/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto check = [](const auto& decoded) {
        if (decoded) return;
        const std::string message = decoded.error().message();
        if (!message.starts_with("bad manifest: ") || message.find(" at line ") == std::string::npos) std::abort();
    };
    check(druvanta::decode_runtime_manifest(text));
    const auto engine = druvanta::decode_engine_manifest(text);
    check(engine);
    if (engine) {
        const auto runtime = druvanta::parse_version("0.4.0").value();
        (void)druvanta::select_engine_artifact(*engine, "engine-cuda-win-x64", runtime);
    }
    return 0;
}
