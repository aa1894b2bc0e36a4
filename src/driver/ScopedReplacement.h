#pragma once

#include "import/child_ouvrecouche.h"
#include "import/child_ouvrefic.h"
#include "main/FileSaving.h"
#include "main/MapPicture.h"
#include "platform/RuleGuard.h"

#include <utility>

/**
 * Installs a replacement of one of the program's hooks (the error reporter,
 * a file chooser) for its lifetime, and puts back the one it replaced.
 * Replacements nest: the innermost one is in force.
 */
template <typename Hook, Hook (*Replace)(Hook)>
class ScopedReplacement {
public:
    explicit ScopedReplacement(Hook replacement) : previous(Replace(std::move(replacement))) {}
    ~ScopedReplacement() { Replace(std::move(previous)); }
    ScopedReplacement(const ScopedReplacement&) = delete;
    ScopedReplacement& operator=(const ScopedReplacement&) = delete;

private:
    Hook previous;
};

using ScopedErrorReporter = ScopedReplacement<ErrorReporter, ReplaceErrorReporter>;
using ScopedFileChooser = ScopedReplacement<FileChooser, ReplaceFileChooser>;
using ScopedSaveFileChooser = ScopedReplacement<SaveFileChooser, ReplaceSaveFileChooser>;
using ScopedLayerChooser = ScopedReplacement<LayerChooser, ReplaceLayerChooser>;
using ScopedPictureChooser = ScopedReplacement<PictureChooser, ReplacePictureChooser>;
