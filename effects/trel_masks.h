/// @file
/// The magic wand: a selection grown from a pixel over 4-connected pixels of similar
/// colour, and the inverted outline of a selection.
#pragma once

#include <cstdint>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// mask becomes (width + 5) x (height + 5) entries, indexed [x][y], true for every pixel
/// reached from (x, y) through 4-connected pixels whose red, green and blue each differ
/// from seedColor by at most tolerance * 150. The seed itself is selected only when it
/// is reached from a selected neighbour. A seed outside the bitmap selects nothing.
/// Needs a 24-bit bitmap (EGraphicEffects otherwise). progress, when given, is called
/// as (0, 100, percent of the bitmap's pixels selected so far) after every 2^18 pixels
/// examined; an exception it raises ends the fill there, with the bitmap untouched and the
/// mask partly grown.
void MagicWand(TBitmap& bitmap, int32_t x, int32_t y, TBool2dArray& mask, double tolerance,
               TColor seedColor, const TProgressProc& progress = nullptr);

/// Inverts every byte of the selected pixels that have an unselected 4-neighbour, except
/// in the outermost rows and columns. A mask smaller than the bitmap counts as unselected
/// where it has no entry. progress, when given, is called as (0, 100, percent) before
/// each row; an exception it raises ends the work there, with the rows before it marked.
void MarkSelection(TBitmap& bitmap, TBool2dArray& mask, const TProgressProc& progress = nullptr);

namespace masks_detail {
/// The wand with a work queue of the given capacity, compacted when more than
/// compactAbove entries are in use (80000 and 75000 for MagicWand).
void MagicWandQueue(TBitmap& bitmap, int32_t x, int32_t y, TBool2dArray& mask, double tolerance,
                    TColor seedColor, int32_t capacity, int32_t compactAbove,
                    const TProgressProc& progress = nullptr);
}  // namespace masks_detail

}  // namespace trel
TREL_API_END
