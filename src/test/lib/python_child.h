#ifndef TAVRIN_TEST_LIB_PYTHON_CHILD_H
#define TAVRIN_TEST_LIB_PYTHON_CHILD_H

// A Python 3 helper script from the test sources (a fake proxy, an independent
// file checker) run as a child process whose standard output the test reads
// line by line (ProgramChild). Its standard error goes to the test's own. The
// child is stopped (SIGKILL) and reaped when the object ends, if it has not
// exited.

#include "test/lib/program_child.h"

#include <string>
#include <vector>

class PythonChild : public ProgramChild
{
public:
    // script is relative to src/test ("util/fake_socks_proxy.py").
    PythonChild(const std::string& script, const std::vector<std::string>& args);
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
