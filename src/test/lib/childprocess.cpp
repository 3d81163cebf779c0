/*
 * Runs a program through fork and execvp and collects its output through a pipe. It reads to end
 * of file before it calls waitpid, so a child that writes more than the pipe holds cannot block
 * for ever.
 */
#include "test/lib/childprocess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

int RunProgram(const std::vector<std::string>& args, std::string* pstrOutput)
{
    if (args.empty())
        return 127;
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return 127;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return 127;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execvp(argv[0], argv.data());
        // Reached when execvp fails; _exit skips the exit handlers copied from the test process.
        _exit(127);
    }

    // With this write end still open, read would never report end of file.
    close(fds[1]);
    std::string strOutput;
    char buf[4096];
    while (true) {
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n > 0)
            strOutput.append(buf, (size_t)n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (pstrOutput)
        *pstrOutput = strOutput;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
