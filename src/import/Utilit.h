#pragma once

#include <array>
#include <string>
#include <string_view>

constexpr int MaxFields = 250;

/** The table SplitLine fills: entries 1..MaxFields (index 0 unused). */
using FieldTable = std::array<std::string, MaxFields + 1>;

/** The program's one field table. */
FieldTable& Fields();

/**
 * Cuts the line at the separator (the bytes of one character; none splits
 * nothing) into entries 1..count of the table, each an exact substring. A
 * separator as the last character closes the last field; an empty line
 * gives count 0. Entries above count keep what they held. Returns false,
 * with count MaxFields + 1, when the line has more than MaxFields fields;
 * the table then holds the first MaxFields.
 */
bool SplitLine(const std::string& line, std::string_view separator, int& count, FieldTable& fields);

/** Cuts a path at its last "/" and its extension's dot; all three empty for a path of 3 characters or fewer. */
void SplitPath(const std::string& path, std::string& directory, std::string& name,
               std::string& extension);
