// How the subcommands that work on colour keep the alpha of a picture that has it.
#pragma once

#include "cli/trel_cli_commands.h"

namespace trel::cli {

// What an operation does to the pixels' places.
enum class TPixelPlaces {
  Kept,   // colour only: the alpha is put back as it was
  Moved,  // pixels change places: the alpha moves with them, by the same operation
};

// The transform on the straight colour of a picture with alpha, with the alpha kept as
// places says; a picture without alpha goes to the transform as it is. An operation that
// draws from the random generator draws the same numbers for the alpha as for the colour.
TTransform KeepingAlpha(TTransform transform, TPixelPlaces places);

}  // namespace trel::cli
