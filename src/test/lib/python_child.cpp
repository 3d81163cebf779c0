/*
 * Runs Python scripts from the test sources on top of ProgramChild and, for tools that run to
 * their end, gathers the printed lines and exit status in a ToolRun whose methods pick out tagged
 * lines.
 */
#include "test/lib/python_child.h"

#include <gtest/gtest.h>


namespace {

std::vector<std::string> ScriptArgs(const std::string& script, const std::vector<std::string>& args)
{
    // The script's path leads the list, since ProgramChild puts the interpreter itself in front as
    // the program name.
    std::vector<std::string> argv = {std::string(TAVRIN_TEST_SOURCE_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

PythonChild::PythonChild(const std::string& script, const std::vector<std::string>& args)
    : ProgramChild(TAVRIN_PYTHON3, ScriptArgs(script, args))
{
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
    // Reading up to the end of output comes before the wait: a script blocked on a full pipe could
    // not exit.
    while (tool.ReadLine(line, 120000))
        run.lines.push_back(line);
    run.status = tool.Wait(120000);
    return run;
}
