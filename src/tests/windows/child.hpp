#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

// Helpers for the Windows tests that start programs of their own.
namespace druvanta::testing {

// Starts program (given as is, so an extended-length path stays one) with no arguments, waits
// for it and answers its exit code; throws when it cannot be started.
DWORD run_and_wait(const std::wstring& program);

// Blocks until the process with that id has ended (at once when it is gone already).
void wait_for_process(long id);

// Blocks until the file exists: a program of the test is about to write it.
void wait_for_file(const std::filesystem::path& path);

}  // namespace druvanta::testing
