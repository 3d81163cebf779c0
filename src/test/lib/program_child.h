#ifndef TAVRIN_TEST_LIB_PROGRAM_CHILD_H
#define TAVRIN_TEST_LIB_PROGRAM_CHILD_H

// Any program run as a child process of the test, with extra environment
// variables (HOME, for one) and its standard output on a pipe the test reads
// line by line; its standard error goes to the test's own. The child is ended
// by its own PID only: Stop sends SIGTERM and reaps it, the destructor sends
// SIGKILL to one that is still running, and the system kills it when the test
// process ends first (a crash included).

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class ProgramChild
{
public:
    // program is a path (no PATH search); env entries are "NAME=value" and
    // replace the test's values of those names.
    ProgramChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    ~ProgramChild();

    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    // The next line of output without its "\n"; false when none came within
    // nTimeoutMs or the child closed its output.
    bool ReadLine(std::string& line, int nTimeoutMs = 20000);
    // The next line that begins with prefix, with the prefix removed.
    bool ReadTagged(const std::string& prefix, std::string& rest, int nTimeoutMs = 20000);
    // Waits for the child to exit: its exit status, or -1 when it did not end
    // within nTimeoutMs or ended by a signal.
    int Wait(int nTimeoutMs = 20000);
    // SIGTERM, then Wait.
    int Stop(int nTimeoutMs = 60000);

private:
    pid_t pid = -1;
    int fdOut = -1;
    std::string buffered;
};

#endif // TAVRIN_TEST_LIB_PROGRAM_CHILD_H
