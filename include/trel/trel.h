/// @file
/// The whole library without Qt: bitmaps and the platform layer, the codecs and their
/// dispatcher, geometry, colours, effects (libtrel_effects), file utilities and threads.
/// Programs that use the effects link trel_effects as well as trel.
#pragma once

#include <trel/colors/trel_colors.h>
#include <trel/core/trel_alpha.h>
#include <trel/core/trel_basedef.h>
#include <trel/core/trel_basedef_colors.h>
#include <trel/core/trel_errors.h>
#include <trel/effects/trel_crypt.h>
#include <trel/effects/trel_effects.h>
#include <trel/effects/trel_masks.h>
#include <trel/fileutils/io_const.h>
#include <trel/fileutils/io_files.h>
#include <trel/formats/PNGZLIB.h>
#include <trel/formats/trel_avif.h>
#include <trel/formats/trel_colorprofile.h>
#include <trel/formats/trel_compression.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_gif.h>
#include <trel/formats/trel_heif.h>
#include <trel/formats/trel_jxl.h>
#include <trel/formats/trel_metadata.h>
#include <trel/formats/trel_pcd.h>
#include <trel/formats/trel_pcx.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tga.h>
#include <trel/formats/trel_tiff.h>
#include <trel/formats/trel_webp.h>
#include <trel/geometry/trel_RotResize.h>
#include <trel/platform/classes.h>
#include <trel/platform/dialogs.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>
#include <trel/platform/metafile.h>
#include <trel/platform/palettes.h>
#include <trel/platform/picture.h>
#include <trel/platform/snapshot.h>
#include <trel/platform/sysutils.h>
#include <trel/platform/threads.h>
#include <trel/platform/types.h>
#include <trel/version.h>
