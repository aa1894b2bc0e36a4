#pragma once

#include "model/Study.h"

#include <QString>

#include <string>

/**
 * The study's units as a table that the loading window reads back with its
 * default settings: tab-separated, CR LF line ends, the header line
 * NUM CODE X Y P, then DOMINANT NIVEAU POLE once the hierarchy is computed
 * (ModelDone), and one line per unit. CODE is the code column's bytes, or the
 * unit number as on the maps when no code column was chosen; DOMINANT is the
 * dominant unit's CODE. P is 1, as on the maps, when no mass column was
 * chosen; X and Y are empty when their column was not chosen, since the
 * arrays then hold no coordinates of this table. Numbers are written with
 * the user's decimal separator and enough digits to read back exactly.
 */
std::string StudyExportText(const Study& study);

/** Writes StudyExportText to the file; throws UserError naming the file when it cannot be written. */
void ExportStudy(const Study& study, const QString& path);

/**
 * Asks where to export, proposing "unites.txt" in the current folder, and
 * exports there; a cancel writes nothing.
 */
void ExportStudyAs(const Study& study);
