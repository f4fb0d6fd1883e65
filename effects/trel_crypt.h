/// @file
/// Reversible scrambling of a bitmap with a keyed pseudo-random byte stream.
#pragma once

#include <cstdint>

#include <trel/core/trel_basedef.h>
#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// Shapes destination from source (SetBitmapsEql), seeds the shared generator (RandSeed)
/// with key and writes every byte of every row, padding included, as Random(256) xor the
/// source byte. The generator is left where the stream ended. Scrambling twice with the
/// same key restores the bitmap. A source with fewer than two rows has no row length to
/// measure: the row query raises EInvalidGraphicOperation "Scan line index out of range"
/// before the destination is touched. Source and destination may be one bitmap. progress,
/// when given, is called as (0, 100, percent) before each row; an exception it raises ends
/// the work there, with the rows before it written and the generator as it was.
void EncryptBitmap(TBitmap& source, TBitmap& destination, int32_t key,
                   const TProgressProc& progress = nullptr);
/// The same operation as EncryptBitmap.
void DecryptBitmap(TBitmap& source, TBitmap& destination, int32_t key,
                   const TProgressProc& progress = nullptr);

}  // namespace trel
TREL_API_END
