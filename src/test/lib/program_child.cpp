/*
 * Starts a program with fork and execve and follows it through two things, its pid and the read
 * end of a pipe on its standard output. The constructor prepares arguments and environment before
 * the fork, ReadLine collects pipe bytes in buffered and hands them out by line, and Wait polls
 * for the exit. A positive pid means a child not yet reaped; Wait resets it, which keeps Stop and
 * the destructor from signalling a number the system may have given to another process.
 */
#include "test/lib/program_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

ProgramChild::ProgramChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env)
{
    int fds[2];
    // O_CLOEXEC closes both pipe descriptors at the exec, leaving the child just the copy dup2
    // makes on standard output. On failure pid stays -1, so Started is false.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    for (std::string& a : argv)
        argvp.push_back(&a[0]);
    argvp.push_back(nullptr);

    std::vector<std::string> envs;
    for (char** pe = environ; *pe; ++pe) {
        const std::string entry = *pe;
        const std::string name = entry.substr(0, entry.find('='));
        bool fReplaced = false;
        // The "=" is part of the comparison, so whole names must match: an env entry "HOME=/tmp/x"
        // drops an inherited "HOME=/root" but keeps "HOMEPATH=/y".
        for (const std::string& e : env)
            fReplaced = fReplaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!fReplaced)
            envs.push_back(entry);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    // The child dies with the test (SIGKILL when the forking thread ends),
    // also when the test aborts; between fork and exec only async-signal-safe
    // calls.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between the fork and the prctl, no death signal will come any more;
        // the changed parent pid shows that, and the child leaves by itself.
        if (getppid() != parent)
            _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        execve(argvp[0], argvp.data(), envp.data());
        _exit(127);
    }
    if (child > 0)
        pid = child;
    // While the test held a write end open, read would never report the end of the output.
    close(fds[1]);
    fdOut = fds[0];
}

ProgramChild::~ProgramChild()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (fdOut >= 0)
        close(fdOut);
}

bool ProgramChild::ReadLine(std::string& line, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        size_t nl = buffered.find('\n');
        if (nl != std::string::npos) {
            line = buffered.substr(0, nl);
            buffered.erase(0, nl + 1);
            return true;
        }
        if (fdOut < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd pfd = {fdOut, POLLIN, 0};
        int n = poll(&pfd, 1, (int)left.count());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        char buf[4096];
        ssize_t got = read(fdOut, buf, sizeof(buf));
        if (got <= 0)
            return false;
        buffered.append(buf, (size_t)got);
    }
}

bool ProgramChild::ReadTagged(const std::string& prefix, std::string& rest, int nTimeoutMs)
{
    std::string line;
    // Lines without the prefix are consumed and lost to later reads, and nTimeoutMs starts anew
    // for each line.
    while (ReadLine(line, nTimeoutMs)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            rest = line.substr(prefix.size());
            return true;
        }
    }
    return false;
}

int ProgramChild::Wait(int nTimeoutMs)
{
    if (pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 || std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ProgramChild::Stop(int nTimeoutMs)
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    return Wait(nTimeoutMs);
}
