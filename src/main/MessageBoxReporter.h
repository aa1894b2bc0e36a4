#pragma once

/** Makes every rule's error show in a critical message box titled "Gravicarte". */
void InstallMessageBoxReporter();
