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

/** What follows a run that went through its steps. */
enum class BatchEnd {
    TearDown,     // the windows are closed and freed, and RunBatch returns
    ExitProcess,  // the process ends at once with the status, its streams flushed: the
                  // system reclaims the windows and the memory faster than freeing them
};

/**
 * Runs one batch on its command line, the program's name first. Writes the
 * help to out, and the message of a failed step or a usage text to err.
 * Returns a BatchStatus. Needs a running QApplication. Every file a run
 * writes is closed before the run ends, either way.
 */
int RunBatch(const QStringList& args, std::ostream& out, std::ostream& err, BatchEnd end = BatchEnd::TearDown);
