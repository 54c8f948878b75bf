#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

// Where one standard stream of a child goes.
struct StreamTarget {
  enum class Kind { Inherit, Null, File, AppendFile, Pipe, SameAsStdout };
  Kind kind = Kind::Inherit;
  std::filesystem::path file;

  static StreamTarget Inherit() { return {}; }
  static StreamTarget Null() { return {Kind::Null, {}}; }
  // Standard input reads the file; an output replaces it (created 0644).
  static StreamTarget File(std::filesystem::path f) { return {Kind::File, std::move(f)}; }
  static StreamTarget AppendTo(std::filesystem::path f) { return {Kind::AppendFile, std::move(f)}; }
  // The parent gets the other end (Process::StdoutFd and friends).
  static StreamTarget Pipe() { return {Kind::Pipe, {}}; }
  // Standard error only: wherever standard output goes.
  static StreamTarget SameAsStdout() { return {Kind::SameAsStdout, {}}; }
};

struct SpawnOptions {
  // argv[0] is the program: a path (relative ones to the caller's folder),
  // or a bare name looked up on the PATH the child will have. Never a shell
  // line: every argument reaches the program as it is.
  std::vector<std::string> argv;
  // Set in the child on top of the caller's environment; unsetEnv removes.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unsetEnv;
  std::filesystem::path workDir;  // empty: the caller's
  // A group of its own, so a time-out or a stop takes the program's own
  // children (a converter's helpers, a shell's commands) along with it.
  bool ownProcessGroup = true;
  StreamTarget in, out, err;
};

struct ExitStatus {
  int code = -1;   // the exit code, when the program exited
  int signal = 0;  // the signal that ended it, else 0
  bool Success() const { return signal == 0 && code == 0; }
};

// A child process and the parent's ends of its pipes. Move-only; a child
// still owned at destruction is killed with its group and reaped, so no
// test and no time-out leaves a program behind.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Never throws: a child that could not be started gives !Started() and
  // the reason in Error().
  static Process Spawn(const SpawnOptions& options);

  bool Started() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // -1 unless that stream is a pipe; the Process closes them.
  int StdinFd() const { return in_; }
  int StdoutFd() const { return out_; }
  int StderrFd() const { return err_; }
  // Closing the child's input tells it no more is coming.
  void CloseStdin();
  // Hand the pipe end to the caller, who closes it.
  int TakeStdout();
  int TakeStderr();

  // The status once the child has ended within the time-out (zero: just
  // look), nullopt while it runs. The child is reaped once; later calls
  // answer the same status.
  std::optional<ExitStatus> WaitFor(std::chrono::milliseconds timeout);
  ExitStatus Wait();
  bool Running() { return !WaitFor(std::chrono::milliseconds(0)).has_value(); }

  // Signals the child's group when it has its own, else the child alone.
  bool Signal(int sig);

  // Gives the child up: it is neither killed nor reaped here any more, and
  // the caller reaps it. Pipe ends still held are closed. Answers the pid.
  pid_t Release();

 private:
  void Reset() noexcept;
  void Reaped(int status);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool ownGroup_ = false;
  std::optional<ExitStatus> status_;
  std::string error_;
};

// A program run to its end: its status, its standard output and error as
// they came (one pipe), and whether it ran out of time.
struct RunResult {
  std::string error;  // it could not be started
  ExitStatus status;
  bool timedOut = false;  // killed, with its group, at the time-out
  std::string output;
  bool Success() const { return error.empty() && !timedOut && status.Success(); }
};

// Runs the program with standard output and error captured, keeping the
// first maxOutput bytes. Stops reading once the program has ended, even if
// a child it left behind still holds the pipe open.
RunResult RunProgram(SpawnOptions options, std::chrono::milliseconds timeout,
                     std::size_t maxOutput = 1 << 20);

// Starts a program that lives on by itself: a session of its own, adopted
// by init, so the starter leaves no zombie and its own end does not stop
// it. Pipes are refused. False, with the reason in *error, when the
// program could not be started; *started gets its process id otherwise.
bool StartDetached(const SpawnOptions& options, std::string* error = nullptr,
                   pid_t* started = nullptr);

}  // namespace velmar
