#pragma once

#include <QString>

/**
 * A loading window's style sheet, to set once its controls exist (set
 * before, it would cut them off the window's face) and once its frame holds
 * it: every control's style is worked out again each time a window with a
 * style sheet changes parent, a few milliseconds.
 */
QString LoadingLook();
