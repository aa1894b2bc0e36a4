#pragma once

#include <string>

/** The path of a module the programs load when first needed, given from the folder of the running program. */
std::string ProgramModulePath(const char* fromProgramFolder);
