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

// The text of a file that a program of the test writes aside and renames into place, once it
// can be read: for a moment after the rename the writer still holds it, and a read then fails.
std::string read_when_written(const std::filesystem::path& path);

// A program started with the arguments under HOME=home (the rest of the environment is this
// process's) and creation flags; its standard output comes through a pipe, its standard input
// and error are NUL. Terminated and waited for when dropped, if still running.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& program, const std::wstring& arguments,
                   const std::filesystem::path& home, DWORD flags = 0);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    DWORD id() const { return m_id; }
    HANDLE process() const { return m_process; }
    // The next line of output with its "\n"; what is left when the output ends first.
    std::string read_line();
    // Waits for the program to end and answers its exit code.
    DWORD wait();

private:
    HANDLE m_process = nullptr;
    HANDLE m_output = nullptr;
    DWORD m_id = 0;
};

}  // namespace druvanta::testing
