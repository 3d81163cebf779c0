#ifndef TAVRIN_GUI_RPCEXECUTOR_H
#define TAVRIN_GUI_RPCEXECUTOR_H

#include <QObject>
#include <QString>

#include <string>
#include <vector>

class CRPCTable;

// Splits a console line into arguments as a shell would: blanks (space, line
// feed, tab) separate them, single quotes keep everything, double quotes keep
// everything but a backslash before a double quote or a backslash, a
// backslash outside quotes makes the next byte ordinary, and touching pieces
// form one argument ("" alone is an empty one). Appends to args; false when
// the line ends inside quotes or right after a backslash.
bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand);

// Runs console lines against the RPC command table on a thread of its own
// (the debug window moves it there), one at a time in the order requested.
class RPCExecutor : public QObject
{
    Q_OBJECT

public:
    // Against the node's table (tableRPC) unless another is given; it must
    // outlive the executor.
    explicit RPCExecutor(const CRPCTable* table = nullptr);

    // The debug window's message categories of the replies.
    enum { CategoryReply = 3, CategoryError = 4 };

public Q_SLOTS:
    void start();
    // Emits exactly one reply, or none for a line without arguments.
    void request(const QString& command);

Q_SIGNALS:
    void reply(int category, const QString& command);

private:
    const CRPCTable& table;
};

#endif // TAVRIN_GUI_RPCEXECUTOR_H
