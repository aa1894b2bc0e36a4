#pragma once

// The tables of named cases of the parameterised tests: gtest prints a case
// by its name, in the test list and in failure messages, rather than as the
// bytes of its struct, and names each test after its case.
//
// The printer is declared in the anonymous namespace, which a header shares
// with the file that includes it: there it lies beside the file's own case
// types, where gtest looks for a PrintTo.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

/** Prints a case by its name. */
template <typename Case>
    requires requires(const Case& c, std::ostream& out) { out << c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

/** Names each test of a parameterised suite after its case. */
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.name);
    }
};

}  // namespace
