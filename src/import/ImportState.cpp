/*
 * Keeps one import state, built on first use and reset in place.
 */
#include "import/ImportState.h"

ImportState& TheImportState()
{
    static ImportState state;
    return state;
}

void ResetImportState()
{
    TheImportState() = ImportState{};
}
