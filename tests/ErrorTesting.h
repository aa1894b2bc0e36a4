#pragma once

// The error a call raises, for the tests of the program's errors.

#include "platform/Errors.h"

#include <optional>
#include <string>

/** Returns the message of the UserError the call throws, or nothing when it throws none. */
template <typename Call>
std::optional<std::string> ErrorOf(Call call)
{
    try {
        call();
    } catch (const UserError& error) {
        return error.what();
    }
    return std::nullopt;
}
