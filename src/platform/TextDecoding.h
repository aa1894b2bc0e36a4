#pragma once

#include <string>

/**
 * Returns the bytes as UTF-8 for display and drawing: unchanged when they
 * are valid UTF-8, otherwise decoded as Windows-1252 (older exports).
 */
std::string DisplayText(const std::string& bytes);
