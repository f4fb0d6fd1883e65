/// @file
/// The progress display of long operations, and two geometric helpers.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include <trel/export.h>
#include <trel/platform/qt/controls.h>
#include <trel/platform/sysutils.h>

TREL_API_BEGIN
namespace trel {

/// The current progress panel (callers set its caption) and its bar; null when none.
extern QPointer<TPanel> XPanel;
/// The bar of the current progress panel; null when none.
extern QPointer<QProgressBar> XProgressBar;
/// The Cancel button of the current progress panel; null when none.
extern QPointer<QPushButton> XCancelButton;
/// True from a create until the release that brings XInstance back to 0.
extern bool XProcessing;
/// Creates not yet released.
extern int32_t XInstance;

/// What XProgress raises once the user asked to stop: the operation ends between two of
/// its reports, and the caller drops what it had begun.
class EOperationCancelled : public Exception {
 public:
  EOperationCancelled() : Exception("The operation was cancelled") {}
};

/// Shows a new progress panel of the given size in the middle of the form's client area.
void CreateXPanel(QWidget* form, int32_t width, int32_t height);
/// CreateXPanel, then callback (an empty one is not called).
void CreateXPanelCallback(QWidget* form, int32_t width, int32_t height,
                          const std::function<void()>& callback);
/// Ends one progress display; the last one removes the current panel. A release without
/// a matching create does nothing.
void ReleaseXPanel();
/// ReleaseXPanel, then callback (an empty one is not called).
void ReleaseXPanelCallback(const std::function<void()>& callback);
/// Lets Qt handle pending events, then shows the position on the current bar (if any).
/// Raises EOperationCancelled when the user asked to stop the work under the panel.
void XProgress(int32_t minimum, int32_t maximum, int32_t position);
/// Asks the work under the current progress panel to stop at its next XProgress (the
/// panel's Cancel button and Escape do this). Nothing happens without a panel.
void CancelXProgress();
/// Whether the work under the current progress panel was asked to stop.
bool XCancelRequested();
/// A panel height that leaves room for the caption, the Cancel button and the bar at the
/// form's font: at least 100.
int32_t XPanelHeight(const QWidget* form);

/// Places form over reference: centred where the reference is larger, else at its corner.
void CenterForm(QWidget* form, const QWidget* reference);
/// The rectangle spanned by two corners, and its width and height.
void GetDimensions(const TPoint& p1, const TPoint& p2, int32_t& width, int32_t& height,
                   TRect& rectangle);

}  // namespace trel
TREL_API_END
