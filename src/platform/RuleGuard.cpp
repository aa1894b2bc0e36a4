#include "platform/RuleGuard.h"

#include "platform/Errors.h"

#include <iostream>
#include <new>
#include <utility>

namespace {

void WriteToStandardError(const std::string& message)
{
    std::cerr << message << '\n';
}

ErrorReporter& CurrentReporter()
{
    static ErrorReporter reporter = WriteToStandardError;
    return reporter;
}

int ruleDepth = 0;  // how many RunRule calls are running, one inside the other

/** Counts one running rule for as long as it lives, however the rule ends. */
class RuleDepthScope {
public:
    RuleDepthScope() { ++ruleDepth; }
    ~RuleDepthScope() { --ruleDepth; }
    RuleDepthScope(const RuleDepthScope&) = delete;
    RuleDepthScope& operator=(const RuleDepthScope&) = delete;

    bool IsNested() const { return ruleDepth > 1; }
};

}  // namespace

const char* const OutOfMemoryMessage = "Mémoire insuffisante.";

ErrorReporter ReplaceErrorReporter(ErrorReporter reporter)
{
    // An empty reporter would make every report throw: it stands for the default.
    if (!reporter)
        reporter = WriteToStandardError;
    return std::exchange(CurrentReporter(), std::move(reporter));
}

std::string WithFullStop(const std::string& message)
{
    return message.ends_with('.') ? message : message + '.';
}

bool RunRule(const std::function<void()>& rule)
{
    std::string message;
    {
        const RuleDepthScope scope;
        try {
            rule();
            return true;
        } catch (const UserError& error) {
            // The outermost rule reports, so the whole event is abandoned and reported once.
            if (scope.IsNested())
                throw;
            message = WithFullStop(error.Message());
        } catch (const std::bad_alloc&) {
            // Goes on as a user's error, which every outer rule knows how to abandon.
            if (scope.IsNested())
                throw UserError(OutOfMemoryMessage);
            message = OutOfMemoryMessage;
        }
    }
    // Reported outside the rule: a rule run while the report is shown is an outer rule of its own.
    CurrentReporter()(message);
    return false;
}
