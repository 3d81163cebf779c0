#include "test/lib/python_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

PythonChild::PythonChild(const std::string& script, const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> argv = {TAVRIN_PYTHON3, std::string(TAVRIN_TEST_SOURCE_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    for (std::string& a : argv)
        argvp.push_back(&a[0]);
    argvp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t child = -1;
    if (posix_spawn(&child, argvp[0], &actions, nullptr, argvp.data(), environ) == 0)
        pid = child;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    fdOut = fds[0];
}

PythonChild::~PythonChild()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (fdOut >= 0)
        close(fdOut);
}

bool PythonChild::ReadLine(std::string& line, int nTimeoutMs)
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

bool PythonChild::ReadTagged(const std::string& prefix, std::string& rest, int nTimeoutMs)
{
    std::string line;
    while (ReadLine(line, nTimeoutMs)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            rest = line.substr(prefix.size());
            return true;
        }
    }
    return false;
}

int PythonChild::Wait(int nTimeoutMs)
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

std::vector<std::string> ToolRun::Tagged(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

std::string ToolRun::First(const std::string& prefix) const
{
    const std::vector<std::string> found = Tagged(prefix);
    return found.empty() ? std::string() : found[0];
}

std::string ToolRun::Text() const
{
    std::string s;
    for (const std::string& line : lines)
        s += line + "\n";
    return s;
}

ToolRun RunPythonTool(const std::string& script, const std::vector<std::string>& args)
{
    PythonChild tool(script, args);
    ToolRun run;
    EXPECT_TRUE(tool.Started()) << script;
    std::string line;
    while (tool.ReadLine(line, 120000))
        run.lines.push_back(line);
    run.status = tool.Wait(120000);
    return run;
}
