// The operations of the colour unit: plane and quantize.
#include <trel/colors/trel_colors.h>
#include <trel/platform/palettes.h>
#include "operations/trel_operations_topics.h"
#include "operations/trel_plane_names.h"

namespace trel::ops {

namespace {

using T = TParameterType;

// "lightness" is answered first because it has its own function; every other name is turned into a
// TColorPlane once, here, and not again for each picture.
TPrepared PreparePlane(const TValues& values) {
  const std::string& name = values.Text("plane");
  if (name == "lightness") {
    return {[](TBitmap& source, TBitmap& destination, const TProgressProc&) {
      GetLigPlane(source, destination);
    }};
  }
  TColorPlane plane = PlaneByName(name, false, "--plane");
  bool colored = values.Flag("color");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    // Format and size are set on the destination before GetImagePlane fills it.
    destination.SetPixelFormat(pf24bit);
    destination.SetSize(source.Width(), source.Height());
    GetImagePlane(plane, colored, source, destination);
  }};
}

TOperation Plane() {
  TOperation operation{
      "plane", "one colour plane as an image",
      "lightness is HSL's. The result is 24-bit, grey unless --color keeps the red, green\n"
      "or blue channel (or the whole pixel for rgb) in colour."};
  TParameter plane{"plane", T::Choice, "NAME", "the plane"};
  // The names come from the shared plane table; "lightness" is added by hand because PreparePlane
  // handles it apart from that table.
  plane.Choices = PlaneNames(false);
  plane.Choices.push_back("lightness");
  plane.Required = true;
  operation.Parameters = {plane,
                          {"color", T::Flag, "", "coloured output for rgb, red, green and blue"}};
  operation.Input = TInputNeed::TrueColor;
  operation.Prepare = PreparePlane;
  return operation;
}

TPrepared PrepareQuantize(const TValues& values) {
  int32_t bits = values.Integer("bits"), colours = values.Integer("colors");
  return {[=](TBitmap& source, TBitmap& destination, const TProgressProc&) {
    // A fresh quantizer for each picture, so no colours carry over from one picture of a batch to
    // the next.
    TColorQuantizer quantizer(colours, bits);
    quantizer.ProcessImage(&source);
    std::vector<RGBQUAD> table;
    quantizer.GetColorTable(table);
    // The table is brought to exactly one entry per leaf, so with 40 leaves the palette gets 40
    // entries, whatever length GetColorTable gave it.
    table.resize(static_cast<size_t>(quantizer.LeafCount()));
    std::vector<TPaletteEntry> entries;
    for (const RGBQUAD& colour : table)
      entries.push_back({colour.rgbRed, colour.rgbGreen, colour.rgbBlue, 0});
    // Each pixel takes the nearest palette colour when the copy becomes 8-bit.
    destination.Assign(source);
    // The palette must be in place before the format changes, because the change to 8 bits matches
    // the pixels against it.
    destination.SetPalette(CreatePaletteFromEntries(entries));
    destination.SetPixelFormat(pf8bit);
  }};
}

TOperation Quantize() {
  TOperation operation{
      "quantize", "reduce to an octree palette, 8-bit output",
      "Pixels are grouped by the top BITS bits of each channel and merged until at most N\n"
      "colours remain; each pixel then takes the nearest palette colour. Save to a format\n"
      "that keeps 8-bit images (bmp, png, pcx, tif, tga)."};
  TParameter bits{"bits", T::Integer, "BITS", "bits per channel the octree tells apart"};
  bits.Low = 1;
  bits.High = 8;
  bits.Default = "8";
  TParameter colours{"colors", T::Integer, "N", "largest number of palette colours"};
  // The upper limit of 256 is what an 8-bit pixel can index, and the output is 8-bit.
  colours.Low = 1;
  colours.High = 256;
  colours.Default = "256";
  operation.Parameters = {bits, colours};
  operation.Input = TInputNeed::TrueColor;
  operation.Prepare = PrepareQuantize;
  return operation;
}

}  // namespace

void AddColorOperations(std::vector<TOperation>& operations) {
  operations.push_back(Plane());
  operations.push_back(Quantize());
}

}  // namespace trel::ops
