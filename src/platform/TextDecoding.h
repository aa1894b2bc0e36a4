#pragma once

#include <optional>
#include <string>
#include <string_view>

/**
 * Returns the bytes as UTF-8 for display and drawing: unchanged when they
 * are valid UTF-8, otherwise decoded as Windows-1252 (older exports).
 */
std::string DisplayText(std::string_view bytes);

/** Whether the bytes are valid UTF-8 (no overlong form, no surrogate). */
bool IsValidUtf8(std::string_view bytes);

/** The character as UTF-8 writes it. */
std::string Utf8Of(char32_t codePoint);

/** The character's Windows-1252 byte, or nothing when Windows-1252 cannot write it. */
std::optional<char> Windows1252Of(char32_t codePoint);
