#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starting and watching the programs the ticket output uses (LibreOffice,
// lp, the office bridge): argument lists only, never a shell.
namespace velmar {

// A folder only this user can enter, below the system's temporary folder.
std::optional<std::filesystem::path> MakePrivateDir(std::string_view prefix);

// The program found on PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> FindProgram(std::string_view name);

struct ProgramResult {
  int status = -1;  // exit status; -1 when it could not start, was killed or timed out
  bool timedOut = false;
  std::string output;  // standard output and error, for the logs
};

// Runs a program from an argument list (no shell) and waits at most timeout;
// a program that overruns is killed with its process group. The shared
// process helper does the work; this keeps the exit code the ticket output
// reports.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts a program (argv[0] a path, as FindProgram gives it) that outlives
// the caller, in a session and process group of its own; *started gets its
// process id, which the shared helper's StartDetached does not tell.
bool StartDetached(const std::vector<std::string>& argv, std::string& error,
                   pid_t* started = nullptr);

// Whether the process exists and has not ended (a zombie has).
bool ProcessRunning(pid_t pid);

// Whether a window can be shown (an X or Wayland display is named).
bool HasDisplay();

// "file://" URL of an absolute path, every byte but [A-Za-z0-9/._~-] escaped.
std::string FileUrl(const std::filesystem::path& p);

}  // namespace velmar
