/*
 * Turns one typed console line into an RPC call and signals the outcome back. request() splits the
 * line with parseCommandLine(), takes the first argument as the method name, converts the rest
 * with RPCConvertValues() and executes it on the table. A result, a thrown JSON error object and a
 * standard exception each become a reply, whose category separates success from failure.
 */
#include "gui/rpcexecutor.h"

#include "jsonwriter.h"
#include "rpcclient.h"
#include "rpcserver.h"

#include <exception>

using namespace json_spirit;

bool parseCommandLine(std::vector<std::string>& args, const std::string& strCommand)
{
    enum CmdParseState {
        STATE_EATING_SPACES,
        STATE_ARGUMENT,
        STATE_SINGLEQUOTED,
        STATE_DOUBLEQUOTED,
        STATE_ESCAPE_OUTER,
        STATE_ESCAPE_DOUBLEQUOTED
    } state = STATE_EATING_SPACES;
    std::string curarg;
    for (char ch : strCommand) {
        switch (state) {
        case STATE_ARGUMENT:
        case STATE_EATING_SPACES:
            switch (ch) {
            case '"':
                state = STATE_DOUBLEQUOTED;
                break;
            case '\'':
                state = STATE_SINGLEQUOTED;
                break;
            case '\\':
                state = STATE_ESCAPE_OUTER;
                break;
            case ' ':
            case '\n':
            case '\t':
                // Only a started argument is stored, so a run of blanks adds nothing. A closing
                // quote also leads to STATE_ARGUMENT, which is how a "" b yields three arguments,
                // the middle one empty.
                if (state == STATE_ARGUMENT) {
                    args.push_back(curarg);
                    curarg.clear();
                }
                state = STATE_EATING_SPACES;
                break;
            default:
                curarg += ch;
                state = STATE_ARGUMENT;
            }
            break;
        case STATE_SINGLEQUOTED:
            if (ch == '\'')
                state = STATE_ARGUMENT;
            else
                curarg += ch;
            break;
        case STATE_DOUBLEQUOTED:
            if (ch == '"')
                state = STATE_ARGUMENT;
            else if (ch == '\\')
                state = STATE_ESCAPE_DOUBLEQUOTED;
            else
                curarg += ch;
            break;
        case STATE_ESCAPE_OUTER:
            curarg += ch;
            state = STATE_ARGUMENT;
            break;
        case STATE_ESCAPE_DOUBLEQUOTED:
            // Inside double quotes the backslash is put back unless it escaped something: "C:\dir"
            // keeps its backslash, while the same text without quotes becomes C:dir.
            if (ch != '"' && ch != '\\')
                curarg += '\\';
            curarg += ch;
            state = STATE_DOUBLEQUOTED;
            break;
        }
    }
    switch (state) {
    case STATE_EATING_SPACES:
        return true;
    case STATE_ARGUMENT:
        args.push_back(curarg);
        return true;
    default:
        // Arguments finished earlier are already in args and the open one is not, so a caller must
        // not use args after false.
        return false;
    }
}

RPCExecutor::RPCExecutor(const CRPCTable* tableIn) : table(tableIn ? *tableIn : tableRPC)
{
}

void RPCExecutor::start()
{
}

void RPCExecutor::request(const QString& command)
{
    std::vector<std::string> args;
    if (!parseCommandLine(args, command.toStdString())) {
        Q_EMIT reply(CategoryError, QString("Parse error: unbalanced ' or \""));
        return;
    }
    if (args.empty())
        return;
    try {
        const std::string strMethod = args[0];
        const std::vector<std::string> strParams(args.begin() + 1, args.end());
        // The conversion runs inside the try as well, so a parameter it rejects by throwing is
        // answered like a failed call.
        const Value result = table.execute(strMethod, RPCConvertValues(strMethod, strParams));

        std::string strPrint;
        // A null result still emits a reply, with empty text. Strings go out bare, without JSON
        // quotes.
        if (result.type() == null_type)
            strPrint = "";
        else if (result.type() == str_type)
            strPrint = result.get_str();
        else
            strPrint = write_string(result, true);
        Q_EMIT reply(CategoryReply, QString::fromStdString(strPrint));
    } catch (const Object& objError) {
        const Value& code = find_value(objError, "code");
        const Value& message = find_value(objError, "message");
        // Both types are checked first because get_str() and get_int() throw on a mismatch, and
        // the handler below does not catch what is thrown here.
        if (code.type() == int_type && message.type() == str_type)
            Q_EMIT reply(CategoryError, QString::fromStdString(message.get_str()) + " (code " +
                                            QString::number(code.get_int()) + ")");
        else
            Q_EMIT reply(CategoryError, QString::fromStdString(write_string(Value(objError), false)));
    } catch (const std::exception& e) {
        Q_EMIT reply(CategoryError, QString("Error: ") + QString::fromStdString(e.what()));
    }
}
