#pragma once

#include "app_settings.hpp"
#include "operation_pipeline.hpp"

namespace druvanta {

// A front end's whole configuration: the shell's settings and what the install operations need.
// It is compiled in and made once at start, then passed down by reference; nothing at run time
// changes it. Only a test build (DRUVANTA_TEST_ENDPOINTS) takes the addresses of the test's own
// servers, its keys and its certificate from the test's environment, and it reads them here.
struct Configuration {
    AppSettings shell;
    OperationSettings operations;

    // The values this front end was built with (configuration.cpp, compiled into each front
    // end with its own definitions).
    static Configuration compiled_in();
};

}  // namespace druvanta
