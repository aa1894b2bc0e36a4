#!/usr/bin/env bash
# Checks that every version of the fast folds, of the attachment's search
# of a group of units and of the potential's translations and local sums
# is vectorised at its level's width: in its machine code, arithmetic on
# packed doubles in its registers (xmm for SSE2, ymm for AVX2, zmm for
# AVX-512) must outnumber arithmetic on single doubles. A compiler that
# splits the vectors into scalar code fails.
# Usage: simd_kernels.sh LIBRARY
set -euo pipefail
library="$1"
listing="$(objdump -d --no-show-raw-insn -C "$library")"
status=0
for fold in FoldReillyKeys MarkMattering MarkDecayMattering FoldDecayKeys FoldHuffPoints FoldTableHuffTerms BoundFarTerms BoundFarOverBox BoundHeavyTerms SumFarGroups FoldDecayTerms TranslateDecay NodeTerms SearchGroup BoundUnitTerms FastDecays FoldNear TranslateGroups SumLocal; do
    for level in Sse2:xmm Avx2:ymm Avx512:zmm; do
        name="$fold${level%%:*}"
        register="${level##*:}"
        body="$(awk -v f="$name(" 'index($0, f) && /^[0-9a-f]+ </ { p = 1; next } p && /^$/ { p = 0 } p' <<<"$listing")"
        arithmetic='(add|sub|mul|div|min|max|fmadd[0-9]*|fnmadd[0-9]*)'
        packed=$(grep -cE "\sv?${arithmetic}pd\s.*%${register}" <<<"$body" || true)
        scalar=$(grep -cE "\sv?${arithmetic}sd\s" <<<"$body" || true)
        echo "$name: $packed packed ($register), $scalar scalar"
        if [ "$packed" -eq 0 ] || [ "$packed" -le "$scalar" ]; then
            echo "  not vectorised at its width" >&2
            status=1
        fi
    done
done
exit $status
