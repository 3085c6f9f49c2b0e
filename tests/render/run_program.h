// Running the real game or service from a render test: one program with a deadline, its output in a log file.
#pragma once

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace render_test
{

/// Runs `argv` (argv[0] a path) with stdout and stderr in `log_path`; its exit status, or -1 when it had to be
/// killed at the deadline or did not exit normally.
inline int run(const std::vector<std::string>& argv, double deadline_seconds, const std::string& log_path)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        if (std::FILE* log = std::fopen(log_path.c_str(), "w"))
        {
            dup2(fileno(log), 1);
            dup2(fileno(log), 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace render_test
