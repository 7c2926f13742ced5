// A second process for the tests of the install-tree lock: runs one install operation against a
// release base URL under the HOME it is given, like the command-line front end does, and
// prints the answer on stdout. Usage: install-child BASE_URL install_runtime|install_engine
#include <cstdio>
#include <string>
#include <string_view>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "answer.hpp"
#include "operation_pipeline.hpp"
#include "messages.hpp"

namespace {

class SilentSink : public druvanta::ProgressSink {
public:
    void emit(druvanta::ProgressEvent) noexcept override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
#if defined(_WIN32)
    // Lines end in "\n" as on POSIX, like the cli's.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    druvanta::OperationSettings settings;
    settings.release_base_url = argv[1];
    settings.platform = druvanta::Platform::windows_x64();
    settings.on_wait_for_other_process = [] {
        std::fprintf(stderr, "%s\n", std::string(druvanta::messages::kWaitingForAnotherInstall).c_str());
    };
    const std::string_view command = argv[2];
    SilentSink sink;
    const druvanta::Component component =
        command == "install_engine" ? druvanta::Component::CudaEngine : druvanta::Component::Runtime;
    const auto result = druvanta::run_operation({command, component}, settings, sink);
    std::printf("%s\n", result ? result->c_str() : ("failed: " + druvanta::Answer::failure(result.error()).message).c_str());
    return result ? 0 : 1;
}
