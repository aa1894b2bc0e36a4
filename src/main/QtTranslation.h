#pragma once

class QCoreApplication;

/**
 * Installs Qt's own French texts, those of the windows Qt makes for the
 * program (file dialogs, message box buttons), so that they speak French as
 * the program's own windows do. Returns false, changing nothing, when Qt's
 * French translation is not installed.
 */
bool InstallQtFrench(QCoreApplication& application);
