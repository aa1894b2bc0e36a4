#pragma once

#include <fstream>
#include <string>

/** The value in bytes of a "Vm..." line of /proc/self/status. */
inline double StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return 0.0;
}

/** Starts a new peak of the resident set size (Linux: write 5 to clear_refs). */
inline void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
