/*
 * Locates a module relative to the running executable, through Linux's /proc.
 */
#include "platform/ProgramModules.h"

#include <unistd.h>

#include <climits>

std::string ProgramModulePath(const char* fromProgramFolder)
{
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string folder = length > 0 ? std::string(program, static_cast<std::size_t>(length)) : std::string();
    // Keeps the trailing slash; after a failed readlink, npos + 1 wraps to 0, harmless on empty
    // text.
    folder.erase(folder.find_last_of('/') + 1);
    return folder + fromProgramFolder;
}
