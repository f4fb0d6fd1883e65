/// @file
/// Windows metafiles, played with libwmf.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/platform/graphics.h>

TREL_API_BEGIN
namespace trel {

/// A Windows metafile (with or without the placeable header) held in memory.
class TMetafile : public TGraphic {
 public:
  /// Pixels per inch of the display the size is given for.
  static constexpr int kScreenPixelsPerInch = 96;

  /// Display size in pixels: from the placeable header's bounding box and units per
  /// inch, otherwise as libwmf measures the picture. Set… changes the size it is shown at.
  int32_t Width() const override { return FWidth; }
  /// Display height in pixels, as Width.
  int32_t Height() const override { return FHeight; }
  /// Changes the width the picture is shown at.
  void SetWidth(int32_t value) override;
  /// Changes the height the picture is shown at.
  void SetHeight(int32_t value) override;
  /// True before a metafile was loaded, or when its size is not positive.
  bool Empty() const override { return FData.empty() || FWidth <= 0 || FHeight <= 0; }
  /// Units per inch of the placeable header; 0 for a plain metafile.
  uint16_t Inch() const { return FInch; }

  /// Reads the rest of the stream as a metafile. EInvalidGraphic when it is none or
  /// libwmf rejects it; the metafile is then unchanged.
  void LoadFromStream(TStream& stream) override;
  /// Writes the metafile as it was loaded.
  void SaveToStream(TStream& stream) override;
  using TGraphic::LoadFromFile;
  using TGraphic::SaveToFile;

  /// A copy of another metafile; other graphics raise EConvertError as TGraphic::Assign.
  void Assign(const TGraphic& source) override;
  /// The destination gets the metafile's size and the picture drawn over its background.
  void AssignTo(TBitmap& destination) const override;
  std::string ClassName() const override { return "TMetafile"; }
  /// Plays the metafile scaled into rect; the placeable header's frame fills rect (as
  /// the records map it: in an anisotropic or isotropic window the whole window), a plain
  /// metafile's drawn area does. libwmf paints the parts the records leave empty white.
  /// A placeable file whose records draw well past their window shows the area they draw
  /// on. A picture whose records would touch more than about 2^27 pixels at rect's size,
  /// or that would take more than 2^26 pixels or 2^14 pixels a byte of the file (2^22 at
  /// least), is played smaller and stretched into rect (each pixel from the played pixel
  /// under its centre).
  /// EInvalidGraphic when libwmf cannot play it.
  void Draw(TCanvas& canvas, const TRect& rect) const override;

 private:
  std::vector<uint8_t> FData;  ///< the file, ending with an end-of-file record
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  uint16_t FInch = 0;
  int32_t FUnitsWide = 0;  ///< the placeable header's frame in metafile units
  int32_t FUnitsHigh = 0;
  /// The placeable frame where libwmf maps it (left, top, right, bottom in its device
  /// units): the records' window, in whatever mapping mode they choose.
  std::array<float, 4> FFrame{};
};

}  // namespace trel
TREL_API_END
