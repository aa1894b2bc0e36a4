#pragma once

#include <QStringList>

#include <iosfwd>

// gravicarte-batch: the program's own windows, created but never put on
// screen, driven through the steps a person takes to load a table, choose
// its columns, set the panel, draw one map and save it. The driver has no
// rules of its own: every value comes from the windows' rules.

/** The exit statuses of a batch run. */
enum BatchStatus : int {
    BatchDone = 0,        // every step ran
    BatchFailed = 1,      // a rule raised an error, or a step did not do what it should
    BatchUsageError = 2,  // the command line is wrong
};

/**
 * Runs one batch on its command line, the program's name first. Writes the
 * help to out, and the message of a failed step or a usage text to err.
 * Returns a BatchStatus. Needs a running QApplication.
 */
int RunBatch(const QStringList& args, std::ostream& out, std::ostream& err);
