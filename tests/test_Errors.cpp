/*
 * Tests the checked arithmetic, which turns invalid floating-point results into errors with French
 * texts, and the guard that runs a rule and reports the error that stops it. The arithmetic tests
 * call each function through ErrorOf, whose result is empty when nothing was raised and otherwise
 * holds the message. The guard tests go through RunRule, which returns false for an abandoned
 * rule, and then read what a substituted reporter collected. That reporter outlives a single call,
 * so the fixture installs it before each test and puts the former one back afterwards.
 */
#include "platform/Errors.h"
#include "platform/RuleGuard.h"

#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr long double Infinity = std::numeric_limits<long double>::infinity();
constexpr long double NotANumber = std::numeric_limits<long double>::quiet_NaN();

TEST(Errors, MessagesAreTheUsersTexts)
{
    EXPECT_EQ(ErrorOf(RaiseDivisionByZero), "Division par z\xC3\xA9ro en virgule flottante");
    // The literal is split because a hex escape takes in every hex digit that follows: the b of
    // "bordement" would otherwise become part of \xA9.
    EXPECT_EQ(ErrorOf(RaiseOverflow), "D\xC3\xA9" "bordement en virgule flottante");
    EXPECT_EQ(ErrorOf(RaiseInvalidOperation), "Op\xC3\xA9ration en virgule flottante incorrecte");
}

struct DivideCase {
    const char* name;
    long double numerator;
    long double denominator;
    const char* error;  // nullptr when the division succeeds
};

TEST(Errors, CheckedDivideRaisesTheErrorOfTheArithmetic)
{
    // An infinite quotient is an error only when finite operands produce it: Infinity / 2 passes,
    // LDBL_MAX / 0.5 overflows and 1 / 0 is a division by zero. A NaN operand or an undefined form
    // such as 0 / 0 is an invalid operation, even when the denominator is 0.
    const DivideCase cases[] = {
        {"ordinary", 6, 3, nullptr},
        {"infiniteNumerator", Infinity, 2, nullptr},
        {"infiniteDenominator", 1, Infinity, nullptr},
        {"underflowIsSilent", LDBL_MIN, 1e10L, nullptr},
        {"byZero", 1, 0, DivisionByZeroMessage},
        {"negativeByNegativeZero", -1, -0.0L, DivisionByZeroMessage},
        {"infinityByZero", Infinity, 0, DivisionByZeroMessage},
        {"zeroByZero", 0, 0, InvalidOperationMessage},
        {"nanNumerator", NotANumber, 1, InvalidOperationMessage},
        {"nanDenominator", 1, NotANumber, InvalidOperationMessage},
        {"nanByZero", NotANumber, 0, InvalidOperationMessage},
        {"infinityByInfinity", Infinity, -Infinity, InvalidOperationMessage},
        {"overflow", LDBL_MAX, 0.5L, OverflowMessage},
        {"negativeOverflow", -LDBL_MAX, LDBL_MIN, OverflowMessage},
    };
    for (const DivideCase& c : cases) {
        SCOPED_TRACE(c.name);
        long double quotient = 0;
        const std::optional<std::string> error = ErrorOf([&] { quotient = CheckedDivide(c.numerator, c.denominator); });
        if (c.error)
            EXPECT_EQ(error, c.error);
        else {
            EXPECT_EQ(error, std::nullopt);
            // Exact equality holds for the infinite quotient too, since equal infinities compare
            // equal; no successful case yields NaN, which would never match.
            EXPECT_EQ(quotient, c.numerator / c.denominator);
        }
    }
}

TEST(Errors, CheckedSqrtRejectsNegativesAndNan)
{
    EXPECT_EQ(CheckedSqrt(6.25L), 2.5L);
    EXPECT_EQ(CheckedSqrt(0.0L), 0.0L);
    // Negative zero is not rejected as a negative. The comparison ignores the sign of the zero
    // returned.
    EXPECT_EQ(CheckedSqrt(-0.0L), 0.0L);
    EXPECT_EQ(CheckedSqrt(Infinity), Infinity);
    // Far below the smallest double, so a check made after narrowing to double would see a zero
    // and let it through.
    EXPECT_EQ(ErrorOf([] { CheckedSqrt(-1e-4000L); }), InvalidOperationMessage);
    EXPECT_EQ(ErrorOf([] { CheckedSqrt(-Infinity); }), InvalidOperationMessage);
    EXPECT_EQ(ErrorOf([] { CheckedSqrt(NotANumber); }), InvalidOperationMessage);
}

TEST(Errors, CheckedToDoubleRejectsValuesBeyondTheDoubleRange)
{
    EXPECT_EQ(CheckedToDouble(1.5L), 1.5);
    EXPECT_EQ(CheckedToDouble(DBL_MAX), DBL_MAX);
    EXPECT_EQ(CheckedToDouble(-static_cast<long double>(DBL_MAX)), -DBL_MAX);
    EXPECT_EQ(CheckedToDouble(1e-4000L), 0.0);  // underflow is silent
    // Twice DBL_MAX is still finite as a long double; only the conversion overflows.
    EXPECT_EQ(ErrorOf([] { CheckedToDouble(static_cast<long double>(DBL_MAX) * 2); }), OverflowMessage);
    EXPECT_EQ(ErrorOf([] { CheckedToDouble(-1e400L); }), OverflowMessage);
    // Unlike CheckedDivide, which lets an infinite operand through, the conversion counts infinity
    // as out of range.
    EXPECT_EQ(ErrorOf([] { CheckedToDouble(Infinity); }), OverflowMessage);
    EXPECT_EQ(ErrorOf([] { CheckedToDouble(NotANumber); }), InvalidOperationMessage);
}

// Only the end of the text matters: an ellipsis already closes it, and an empty text becomes a
// lone full stop.
TEST(Errors, WithFullStopAddsOneOnlyWhenMissing)
{
    EXPECT_EQ(WithFullStop("Pbm"), "Pbm.");
    EXPECT_EQ(WithFullStop("Fin."), "Fin.");
    EXPECT_EQ(WithFullStop("Points..."), "Points...");
    EXPECT_EQ(WithFullStop(""), ".");
}

/** Collects the reported messages instead of showing them, and restores the previous reporter. */
class RuleGuardTest : public ::testing::Test {
protected:
    // The reporter captures this and appends to reported, which is declared before previous and so
    // already exists when the reporter is installed. The destructor's body removes the reporter
    // before the members are destroyed.
    RuleGuardTest() : previous(ReplaceErrorReporter([this](const std::string& message) { reported.push_back(message); })) {}
    ~RuleGuardTest() override { ReplaceErrorReporter(previous); }

    std::vector<std::string> reported;

private:
    ErrorReporter previous;
};

TEST_F(RuleGuardTest, ARuleThatSucceedsReportsNothing)
{
    bool ran = false;
    EXPECT_TRUE(RunRule([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reported.empty());
}

TEST_F(RuleGuardTest, AnErrorAbandonsTheRestOfTheRuleAndIsReportedWithAFullStop)
{
    int steps = 0;
    EXPECT_FALSE(RunRule([&] {
        ++steps;
        RaiseOverflow();
        ++steps;
    }));
    EXPECT_EQ(steps, 1);  // what the rule changed before the error stays
    EXPECT_EQ(reported, std::vector<std::string>{std::string(OverflowMessage) + "."});
}

// The inner RunRule does not return false to its caller: the error carries on through the outer
// rule, so outerFinished stays false, and only one report is made for both levels.
TEST_F(RuleGuardTest, ANestedErrorAbandonsTheOuterRuleAndIsReportedOnce)
{
    bool innerFinished = false;
    bool outerFinished = false;
    EXPECT_FALSE(RunRule([&] {
        RunRule([&] {
            throw UserError("'abc' n'est pas une valeur enti\xC3\xA8re correcte");
            innerFinished = true;
        });
        outerFinished = true;
    }));
    EXPECT_FALSE(innerFinished);
    EXPECT_FALSE(outerFinished);
    EXPECT_EQ(reported, std::vector<std::string>{"'abc' n'est pas une valeur enti\xC3\xA8re correcte."});

    // The guard is back at the outermost level: the next error is reported by its own rule.
    EXPECT_FALSE(RunRule([] { RaiseDivisionByZero(); }));
    // Stops the test here if the second report is absent, as the next line would read past the
    // end.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], std::string(DivisionByZeroMessage) + ".");
}

TEST_F(RuleGuardTest, ANestedRuleThatSucceedsLetsTheOuterRuleGoOn)
{
    int steps = 0;
    EXPECT_TRUE(RunRule([&] {
        EXPECT_TRUE(RunRule([&] { ++steps; }));
        ++steps;
    }));
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(reported.empty());
}

// std::bad_alloc is not a UserError, yet it is treated like one: a fixed text is reported once and
// the outer rule is abandoned too.
TEST_F(RuleGuardTest, RunningOutOfMemoryIsReportedOnceAndAbandonsTheOuterRule)
{
    bool after = false;

    const bool done = RunRule([&] {
        RunRule([] { throw std::bad_alloc(); });
        after = true;
    });

    EXPECT_FALSE(done);
    EXPECT_FALSE(after);
    EXPECT_EQ(reported, std::vector<std::string>{"Mémoire insuffisante."});
}

TEST_F(RuleGuardTest, OtherExceptionsPassThroughUnreported)
{
    EXPECT_THROW(RunRule([] { RunRule([] { throw std::logic_error("fault"); }); }), std::logic_error);
    EXPECT_TRUE(reported.empty());

    // The foreign exception has left two nested rules. This error is reported only if both levels
    // were unwound; otherwise it would pass for a nested one and escape from RunRule.
    EXPECT_FALSE(RunRule([] { RaiseInvalidOperation(); }));
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(RuleGuardTest, ARuleRunWhileAnErrorIsShownIsReportedOnItsOwn)
{
    // A message box runs the event loop, so other rules may run while it is shown.
    ReplaceErrorReporter([this](const std::string& message) {
        reported.push_back(message);
        // Only the first report starts another rule, or each report would trigger the next without
        // end. The message is stored beforehand, so the division comes first in the list and the
        // overflow second.
        if (reported.size() == 1)
            RunRule([] { RaiseOverflow(); });
    });
    EXPECT_FALSE(RunRule([] { RaiseDivisionByZero(); }));
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(reported, (std::vector<std::string>{std::string(DivisionByZeroMessage) + ".", std::string(OverflowMessage) + "."}));
}

TEST_F(RuleGuardTest, TheDefaultReporterWritesToStandardError)
{
    ReplaceErrorReporter(nullptr);  // an empty reporter stands for the default one
    ::testing::internal::CaptureStderr();
    RunRule([] { throw UserError("Pbm"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pbm.\n");
    // The fixture's collector must stay empty, which shows that the default reporter took its
    // place rather than running beside it.
    EXPECT_TRUE(reported.empty());
}

}  // namespace
