/// @file
/// The Qt part of the library (libtrel_widgets): the preview panel, the track bar and the
/// progress panel, the image control and the Qt services for dialogs and cursors.
#pragma once

#include <trel/components/ExtTrackBar.h>
#include <trel/components/PreviewPanel.h>
#include <trel/components/vcl_tools.h>
#include <trel/platform/qt/controls.h>
#include <trel/platform/qt/image.h>
#include <trel/platform/qt/services.h>
#include <trel/trel.h>
