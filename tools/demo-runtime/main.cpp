// A stand-in for the Druvanta runtime and its engine worker: prints the environment it was
// given on one line, then stays alive until it is terminated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

const char* value_or_unset(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%s started: DRUVANTA_RUNTIME_MODELS_DIR=%s DRUVANTA_RUNTIME_ENGINE=%s DRUVANTA_ENGINE_WORKER_BIN=%s\n",
                DRUVANTA_DEMO_ROLE, value_or_unset("DRUVANTA_RUNTIME_MODELS_DIR"), value_or_unset("DRUVANTA_RUNTIME_ENGINE"),
                value_or_unset("DRUVANTA_ENGINE_WORKER_BIN"));
    std::fflush(stdout);
    if (argc > 1 && std::string_view(argv[1]) == "--once") return 0;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
