#pragma once

#include <functional>
#include <string>

/** Receives the message of an error that stopped a rule, full stop already added. */
using ErrorReporter = std::function<void(const std::string& message)>;

/**
 * Installs the reporter and returns the one it replaces. The default writes
 * the message and a newline to standard error; an empty reporter restores it.
 */
ErrorReporter ReplaceErrorReporter(ErrorReporter reporter);

/** Returns the message with a full stop added when it does not end in one. */
std::string WithFullStop(const std::string& message);

/** What the reporter gets when memory runs out in a rule. */
extern const char* const OutOfMemoryMessage;  // "Mémoire insuffisante."

/**
 * Runs one rule. A UserError abandons the rest of the rule, keeps what it had
 * already changed and goes to the reporter. Running out of memory
 * (std::bad_alloc) does the same with OutOfMemoryMessage; the rules that
 * allocate much allocate before they change the study, so that it stays as
 * it was. Returns false when an error stopped the rule. Inside another rule
 * the error goes on to the outer rule, so that one event is abandoned and
 * reported once. Other exceptions pass.
 */
bool RunRule(const std::function<void()>& rule);
