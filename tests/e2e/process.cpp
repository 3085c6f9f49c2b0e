// Process helpers for end-to-end tests.
#include "e2e/process.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e
{

// Starts programs as child processes, sends their stdout and stderr to a file and turns their end
// into one number. run blocks until the child ends or its deadline passes, while Running leaves
// the child beside the test to be polled, signalled and waited for. Both fork, redirect in the
// child, exec, and reap with waitpid. In Running the stored status doubles as the mark that the
// child has been reaped, so the methods that signal or wait go through running() first.
Exit run(const std::string& program, const std::vector<std::string>& args, double deadline_seconds)
{
    test::TempFolder scratch;
    std::string out_path = scratch.path() + "/out.txt";
    Exit result;
    pid_t pid = fork();
    if (pid == 0)
    {
        // A file rather than a pipe: the parent only polls for the end, and a full pipe nobody
        // reads would block the child.
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that fork
        // copied from the test program.
        _exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_seconds);
    int status = 0;
    while (true)
    {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (std::chrono::steady_clock::now() > until)
        {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit code of 3 stays 3; a child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_file(out_path);
    return result;
}

std::string env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return v && *v ? v : fallback;
}

std::string on_path(const std::string& name)
{
    std::istringstream dirs(env_or("PATH", "/usr/bin:/bin"));
    for (std::string dir; std::getline(dirs, dir, ':');)
    {
        std::string path = dir + "/" + name;
        struct stat s{};
        if (::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && (s.st_mode & S_IXUSR))
            return path;
    }
    return {};
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string arena()
{
    return env_or("ARENA_BIN", ARENA_BIN_DEFAULT);
}

std::string arena_server()
{
    return env_or("ARENA_SERVER_BIN", ARENA_SERVER_BIN_DEFAULT);
}

Running::Running(const std::string& program, const std::vector<std::string>& args, std::string out_path)
    : out_(std::move(out_path))
{
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0)
    {
        // A test program killed on its deadline runs no destructor; its servers (a Prometheus, say) go with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, its death signal would not come; the
        // changed parent pid reveals that case.
        if (getppid() != parent)
            _exit(127);
        int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

Running::~Running()
{
    if (running())
    {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void Running::kill(int signal)
{
    if (!running())
        return;
    ::kill(pid_, signal);
    if (signal == SIGKILL)
    {
        int s = 0;
        waitpid(pid_, &s, 0);
        // Recorded here because the child is now reaped: a later waitpid on this pid would fail
        // and running() would take that for still running.
        status_ = 128 + SIGKILL;
    }
}

bool Running::running()
{
    if (status_ >= 0)
        return false;
    int s = 0;
    if (waitpid(pid_, &s, WNOHANG) != pid_)
        return true;
    status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    return false;
}

int Running::wait(double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more, so a child that ended during the last sleep still yields its status.
    return running() ? -1 : status_;
}

bool eventually(const std::function<bool()>& done, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

} // namespace e2e
