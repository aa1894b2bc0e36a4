// Fuzz target: the hierarchy of centres.
//
// The bytes make a study: a unit count of 0..2000, a friction within the
// panel's 0..5, a minimum attraction, then for each unit X, Y and a mass,
// each either a small integer (so that places and masses repeat) or any
// finite double of any sign; when the bytes run out the units repeat from
// the first. BuildHierarchy must then either raise one of the three
// floating-point errors, keeping IsPole, Level and MaxLevel and writing
// Dominant only below the failing unit, or leave the hierarchy's
// invariants true. Small studies are also checked against the literal
// attachment, unit by unit.

#include "model/Attachment.h"
#include "model/Study.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fuzzer's own bound on a study, well below MaxUnits, so that every input stays fast.
constexpr int FuzzMaxUnits = 2000;

constexpr int Unwritten = -7;           // what the outputs hold before the run
constexpr int LiteralCheckLimit = 256;  // units up to which the literal attachment is compared

[[noreturn]] void Fail(const char* what, int unit)
{
    std::fprintf(stderr, "%s (unit %d)\n", what, unit);
    std::abort();
}

/** Reads the input's bytes in order; past the end it starts again from a given point. */
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::uint8_t Byte()
    {
        if (size == 0)
            return 0;
        if (position >= size)
            position = restart < size ? restart : 0;
        return data[position++];
    }
    void MarkRestart() { restart = position; }

    /** A small integer -10..10 most of the time, otherwise any finite double. */
    double Value()
    {
        const std::uint8_t selector = Byte();
        if (selector < 224)
            return selector % 21 - 10;
        std::uint8_t bytes[sizeof(double)];
        for (auto& byte : bytes)
            byte = Byte();
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    std::size_t restart = 0;
};

/** The message must be one of the three floating-point errors. */
void CheckFloatingPointError(const UserError& error)
{
    const std::string message = error.Message();
    if (message != DivisionByZeroMessage && message != OverflowMessage
        && message != InvalidOperationMessage) {
        std::fprintf(stderr, "unexpected message: %s\n", message.c_str());
        std::abort();
    }
}

/** A failed run wrote a prefix of Dominant and nothing else. */
void CheckFailedRun(const Study& study, int unitCount)
{
    bool unwrittenSeen = false;
    for (int i = 1; i <= unitCount; ++i) {
        if (study.IsPole[i] || study.Level[i] != Unwritten)
            Fail("a failed run changed IsPole or Level", i);
        if (study.Dominant[i] == Unwritten)
            unwrittenSeen = true;
        else if (unwrittenSeen)
            Fail("a failed run wrote Dominant beyond the failing unit", i);
    }
    if (study.MaxLevel != Unwritten)
        Fail("a failed run changed MaxLevel", 0);
}

/** Attachments only to heavier units, poles exactly the units on themselves, levels the longest chains. */
void CheckInvariants(const Study& study, int unitCount)
{
    bool anyAttached = false;
    for (int i = 1; i <= unitCount; ++i) {
        const int dominant = study.Dominant[i];
        if (dominant < 1 || dominant > unitCount)
            Fail("Dominant out of range", i);
        if (study.IsPole[i] != (dominant == i))
            Fail("IsPole differs from Dominant == unit", i);
        if (dominant != i) {
            anyAttached = true;
            if (!(study.Mass[dominant] > study.Mass[i]))
                Fail("attached to a unit that is not heavier", i);
        }
    }

    // Masses rise strictly along the links, so by increasing mass every unit
    // comes after all the units attached to it: one pass gives the chains.
    std::vector<int> byMass(unitCount);
    std::iota(byMass.begin(), byMass.end(), 1);
    std::stable_sort(byMass.begin(), byMass.end(),
                     [&](int a, int b) { return study.Mass[a] < study.Mass[b]; });
    std::vector<int> longestChain(unitCount + 1, 1);
    for (const int unit : byMass)
        if (!study.IsPole[unit])
            longestChain[study.Dominant[unit]] =
                std::max(longestChain[study.Dominant[unit]], longestChain[unit] + 1);
    int highest = 1;
    for (int i = 1; i <= unitCount; ++i) {
        if (study.Level[i] != longestChain[i])
            Fail("Level is not the longest chain ending at the unit", i);
        highest = std::max(highest, study.Level[i]);
    }
    if (study.MaxLevel != (anyAttached ? highest : 2))
        Fail("MaxLevel is neither the highest level nor 2 without attachments", study.MaxLevel);
}

/** The literal attachment gives the same Dominant and the same error. */
void CheckAgainstLiteral(const Study& study, int unitCount, const std::optional<std::string>& error)
{
    UnitArray<int> literal(unitCount);
    for (int i = 1; i <= unitCount; ++i)
        literal[i] = Unwritten;
    std::optional<std::string> literalError;
    try {
        AttachUnitsReference(study.XCoord, study.YCoord, study.Mass, study.Friction,
                             study.MinAttraction, literal);
    } catch (const UserError& raised) {
        literalError = raised.Message();
    }
    if (literalError != error)
        Fail("the literal attachment raises another error", 0);
    for (int i = 1; i <= unitCount; ++i)
        if (literal[i] != study.Dominant[i])
            Fail("the literal attachment chooses another dominant", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ResetStudy();
    Study& study = TheStudy();
    ByteReader bytes(data, size);
    const int unitCount = (bytes.Byte() << 8 | bytes.Byte()) % (FuzzMaxUnits + 1);
    SetUnitCount(study, unitCount);
    study.Friction = 5.0 * (bytes.Byte() + 1) / 257.0;
    const std::uint8_t threshold = bytes.Byte();
    study.MinAttraction = threshold == 0 ? 0.0 : std::pow(10.0, (threshold - 128) / 8.0);
    bytes.MarkRestart();
    for (int i = 1; i <= unitCount; ++i) {
        study.XCoord[i] = bytes.Value();
        study.YCoord[i] = bytes.Value();
        study.Mass[i] = bytes.Value();
        study.Dominant[i] = study.Level[i] = Unwritten;
        study.IsPole[i] = false;
    }
    study.MaxLevel = Unwritten;

    std::optional<std::string> error;
    try {
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, study.Friction, study.MinAttraction,
                       study.Dominant, study.Level, study.IsPole, study.MaxLevel);
    } catch (const UserError& raised) {
        CheckFloatingPointError(raised);
        CheckFailedRun(study, unitCount);
        error = raised.Message();
    }
    if (!error)
        CheckInvariants(study, unitCount);
    if (unitCount <= LiteralCheckLimit)
        CheckAgainstLiteral(study, unitCount, error);
    return 0;
}
