// Starting the real programs for end-to-end tests, with captured output and generous deadlines.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e
{

struct Exit
{
    int status = -1;
    bool timed_out = false;
    std::string output;
};

/// Runs `program` with `args`, waits at most `deadline_seconds`, returns its status and combined output.
Exit run(const std::string& program, const std::vector<std::string>& args, double deadline_seconds = 180);

std::string env_or(const char* name, const char* fallback);
/// The path of an executable program `name` found on PATH, or empty.
std::string on_path(const std::string& name);
std::string read_file(const std::string& path);

/// The programs under test (ARENA_BIN and ARENA_SERVER_BIN override the build's).
std::string arena();
std::string arena_server();

/// A program beside the test with its output in a file; killed if still running at the end.
class Running
{
public:
    Running(const std::string& program, const std::vector<std::string>& args, std::string out_path);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    [[nodiscard]] bool running();
    /// Sends `signal` (SIGKILL: a crash with no goodbye) and, for SIGKILL, waits for the end.
    void kill(int signal);
    /// Waits for the program to end; its exit status, or -1 when the deadline passed first.
    int wait(double seconds);
    [[nodiscard]] std::string output() const { return read_file(out_); }
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    std::string out_;
    pid_t pid_ = -1;
    int status_ = -1;
};

/// Polls `done` until it holds or `seconds` pass; its last answer.
bool eventually(const std::function<bool()>& done, double seconds);

} // namespace e2e
