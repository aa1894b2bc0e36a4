#include "main/MessageBoxReporter.h"

#include "platform/RuleGuard.h"
#include "platform/TextDecoding.h"

#include <QApplication>
#include <QMessageBox>

void InstallMessageBoxReporter()
{
    ReplaceErrorReporter([](const std::string& message) {
        // The message may quote a typed text or a table cell: bytes to decode.
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Gravicarte"),
                              QString::fromStdString(DisplayText(message)));
    });
}
