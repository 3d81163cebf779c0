#ifndef TAVRIN_TEST_LIB_PYTHON_CHILD_H
#define TAVRIN_TEST_LIB_PYTHON_CHILD_H

// A Python 3 helper script from the test sources (a fake proxy, an independent
// file checker) run as a child process whose standard output the test reads
// line by line. Its standard error goes to the test's own. The child is
// stopped (SIGKILL) and reaped when the object ends, if it has not exited.

#include <sys/types.h>

#include <string>
#include <vector>

class PythonChild
{
public:
    // script is relative to src/test ("util/fake_socks_proxy.py").
    PythonChild(const std::string& script, const std::vector<std::string>& args);
    ~PythonChild();

    PythonChild(const PythonChild&) = delete;
    PythonChild& operator=(const PythonChild&) = delete;

    bool Started() const { return pid > 0; }
    // The next line of output without its "\n"; false when none came within
    // nTimeoutMs or the child closed its output.
    bool ReadLine(std::string& line, int nTimeoutMs = 20000);
    // The next line that begins with prefix, with the prefix removed.
    bool ReadTagged(const std::string& prefix, std::string& rest, int nTimeoutMs = 20000);
    // Waits for the child to exit: its exit status, or -1 when it did not end
    // within nTimeoutMs or ended by a signal.
    int Wait(int nTimeoutMs = 20000);

private:
    pid_t pid = -1;
    int fdOut = -1;
    std::string buffered;
};

// What a helper script printed, and how it ended.
struct ToolRun {
    int status = -1;
    std::vector<std::string> lines;

    // The rest of every line that begins with prefix.
    std::vector<std::string> Tagged(const std::string& prefix) const;
    // The rest of the first such line; "" when there is none.
    std::string First(const std::string& prefix) const;
    std::string Text() const;
};

// Runs the script (relative to src/test) to its end and collects its output;
// each line and the exit are waited for up to two minutes.
ToolRun RunPythonTool(const std::string& script, const std::vector<std::string>& args);

#endif // TAVRIN_TEST_LIB_PYTHON_CHILD_H
