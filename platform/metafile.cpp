// TMetafile on libwmf: the file is checked record by record here before libwmf sees
// it, then libwmf's gd device plays it into a true-colour image that is copied onto the
// canvas. The gd device paints the whole area it is given (white where the records
// draw nothing), so drawing a metafile covers its rectangle.
//
// The cost of playing is bounded before the play: a first play through counting
// stand-ins of the drawing functions adds up the pixels each record would touch at the
// asked size; a picture that would cost more is played at a smaller size and stretched.
#include <trel/platform/metafile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <trel/platform/picture.h>
#include <trel/platform/sysutils.h>

// clang-format off
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
// clang-format on

namespace trel {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kStandardHeaderSize = 18;
constexpr float kPointsPerInch = 72;  // libwmf's device unit is the point
// Pixel operations a draw may cost (about a second of libwmf's gd device), and the
// largest image it plays into (4 bytes a pixel).
constexpr double kPlayCostBudget = double{1 << 27};
constexpr double kMaxPlayedPixels = double{1 << 26};
// A few bytes of records cannot fill a picture of millions of pixels with detail: the
// played image has at most this many pixels per byte of the file (and never fewer than
// the least), and a larger picture is stretched from it.
constexpr double kPlayedPixelsPerByte = double{1 << 14};
constexpr double kLeastPlayedPixels = double{1 << 22};

[[noreturn]] void RaiseMetafileError(const std::string& message) {
  throw EInvalidGraphic("Metafile: " + message);
}

// The one way this unit reads file bytes: little-endian, a short read is an error.
class TWmfReader {
 public:
  TWmfReader(const std::vector<uint8_t>& data, size_t position)
      : FData(data), FPosition(position) {}
  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FData.size() - FPosition; }
  uint16_t Word() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>(FData[FPosition] | (FData[FPosition + 1] << 8));
    FPosition += 2;
    return v;
  }
  int16_t SignedWord() { return static_cast<int16_t>(Word()); }
  uint32_t DWord() {
    const uint32_t lo = Word();
    return lo | (static_cast<uint32_t>(Word()) << 16);
  }
  void Skip(size_t count) {
    Need(count);
    FPosition += count;
  }

 private:
  void Need(size_t count) const {
    if (count > Remaining()) RaiseMetafileError("the file is truncated");
  }
  const std::vector<uint8_t>& FData;
  size_t FPosition;
};

struct TPlaceableHeader {
  bool present = false;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t inch = 0;
};

TPlaceableHeader ReadPlaceableHeader(TWmfReader& reader, const std::vector<uint8_t>& data) {
  TPlaceableHeader header;
  if (data.size() < 4) RaiseMetafileError("the file is truncated");
  TWmfReader probe(data, 0);
  if (probe.DWord() != kPlaceableKey) return header;
  header.present = true;
  reader.Skip(6);  // key, handle
  header.left = reader.SignedWord();
  header.top = reader.SignedWord();
  header.right = reader.SignedWord();
  header.bottom = reader.SignedWord();
  header.inch = reader.Word();
  reader.Skip(6);  // reserved, checksum
  if (header.inch == 0) RaiseMetafileError("the placeable header gives 0 units per inch");
  return header;
}

// Checks the standard header and walks the records. Returns the length of the
// metafile up to and including its end-of-file record, or the whole data when that
// record is missing (the caller then adds one).
size_t CheckRecords(TWmfReader& reader, bool& hasEnd) {
  const uint16_t type = reader.Word();
  const uint16_t headerWords = reader.Word();
  const uint16_t version = reader.Word();
  reader.Skip(kStandardHeaderSize - 6);
  if ((type != 1 && type != 2) || headerWords != kStandardHeaderSize / 2 ||
      (version != 0x0100 && version != 0x0300))
    RaiseMetafileError("not a Windows metafile");
  hasEnd = false;
  while (reader.Remaining() > 0) {
    const uint32_t words = reader.DWord();
    const uint16_t function = reader.Word();
    if (words < 3) RaiseMetafileError("a record is shorter than its header");
    if (words > reader.Remaining() / 2 + 3)
      RaiseMetafileError("a record runs past the end of the file");
    reader.Skip(static_cast<size_t>(words) * 2 - 6);
    if (function == 0) {
      hasEnd = true;
      return reader.Position();
    }
  }
  return reader.Position();
}

// The image of libwmf's bundled gd library, as its installed header <libwmf/gd/gd.h>
// declares it (that header cannot be included here: it expects its own folder on the
// include path).
struct TGdClipSet {
  int max;
  int count;
  void* list;
};
struct TGdImage {
  unsigned char** pixels;
  int sx;
  int sy;
  int colorsTotal;
  int red[256];
  int green[256];
  int blue[256];
  int open[256];
  int transparent;
  int* polyInts;
  int polyAllocated;
  TGdImage* brush;
  TGdImage* tile;
  int brushColorMap[256];
  int tileColorMap[256];
  int styleLength;
  int stylePos;
  int* style;
  int interlace;
  int thick;
  int alpha[256];
  int trueColor;
  int** tpixels;
  int alphaBlendingFlag;
  int saveAlphaFlag;
  TGdClipSet* clip;
  int* _tpixels;  // contiguous pixel array
};

// The gd image that libwmf's gd device hands out is the caller's, but the bundled gd
// library keeps gdImageDestroy hidden; this frees what it would.
void FreeGdImage(void* image) {
  auto* im = static_cast<TGdImage*>(image);
  if (im->pixels) {
    for (int y = 0; y < im->sy; ++y) std::free(im->pixels[y]);
    std::free(im->pixels);
  }
  if (im->tpixels) {
    if (im->_tpixels) {
      std::free(im->_tpixels);  // the rows point into this one block
    } else {
      for (int y = 0; y < im->sy; ++y) std::free(im->tpixels[y]);
    }
    std::free(im->tpixels);
  }
  std::free(im->polyInts);
  std::free(im->style);
  if (im->clip) {
    std::free(im->clip->list);
    std::free(im->clip);
  }
  std::free(im);
}

// Pixel operations of a play, counted by the stand-ins below in image pixels: a shape
// costs its whole extent (the gd device fills it unclipped and tests every pixel), a
// polygon also its rows times its points (each row meets and sorts every edge), a
// stroke its length times the square of its pen width (the pen is stamped as a square
// at every pixel of the line). Every pixel is tested against each rectangle of the
// clipping region, so the largest region seen multiplies what follows. What grows with
// the square of the scale (areas) and what grows with the scale (rows, thin lines) are
// kept apart, so that the scale of a smaller play can be worked out.
struct TPlayCost {
  double scaleX = 1;  // image pixels per device unit
  double scaleY = 1;
  double imagePixels = 0;
  double area = 0;
  double lines = 0;
  double clipRectangles = 1;
  void (*regionClip)(wmfAPI*, wmfPolyRectangle_t*) = nullptr;  // the gd device's own
};

thread_local TPlayCost* gCounting = nullptr;  // the cost of the counting play under way

void Add(double pixels) {
  gCounting->area += pixels * gCounting->clipRectangles;
}

void AddLinear(double operations) {
  gCounting->lines += operations * gCounting->clipRectangles;
}

double Extent(const wmfD_Coord& a, const wmfD_Coord& b) {
  return std::abs(b.x - a.x) * gCounting->scaleX * std::abs(b.y - a.y) * gCounting->scaleY;
}

double Length(const wmfD_Coord& a, const wmfD_Coord& b) {
  return std::hypot((b.x - a.x) * gCounting->scaleX, (b.y - a.y) * gCounting->scaleY);
}

void AddStroke(const wmfDC* dc, double length) {
  double width = 1;
  if (dc != nullptr && WMF_DC_PEN(dc) != nullptr)
    width = std::max(1.0, std::abs(WMF_PEN_WIDTH(WMF_DC_PEN(dc))) * gCounting->scaleX);
  if (width > 1)
    Add((length + 1) * width * width);
  else
    AddLinear(length + 1);
}

void AddBox(const wmfDC* dc, const wmfD_Coord& tl, const wmfD_Coord& br) {
  Add(Extent(tl, br));
  const wmfD_Coord tr{br.x, tl.y};
  AddStroke(dc, 2 * (Length(tl, tr) + Length(tr, br)));
}

void AddPoints(const wmfDC* dc, const wmfD_Coord* points, unsigned count, bool filled) {
  if (points == nullptr || count == 0) return;
  wmfD_Coord low = points[0], high = points[0];
  double length = 0;
  for (unsigned i = 1; i < count; ++i) {
    length += Length(points[i - 1], points[i]);
    low = {std::min(low.x, points[i].x), std::min(low.y, points[i].y)};
    high = {std::max(high.x, points[i].x), std::max(high.y, points[i].y)};
  }
  if (filled) {
    Add(Extent(low, high));
    AddLinear(((high.y - low.y) * gCounting->scaleY + 1) * count * std::log2(count + 1.0));
  }
  AddStroke(dc, length);
}

void CountFlood(wmfAPI*, wmfFlood_t*) {
  Add(gCounting->imagePixels);
}
void CountPixel(wmfAPI*, wmfDrawPixel_t*) {
  Add(1);
}
void CountArc(wmfAPI*, wmfDrawArc_t* arc) {
  AddBox(arc->dc, arc->TL, arc->BR);
}
void CountLine(wmfAPI*, wmfDrawLine_t* line) {
  AddStroke(line->dc, Length(line->from, line->to));
}
void CountPolyLine(wmfAPI*, wmfPolyLine_t* line) {
  AddPoints(line->dc, line->pt, line->count, false);
}
void CountPolygon(wmfAPI*, wmfPolyLine_t* polygon) {
  AddPoints(polygon->dc, polygon->pt, polygon->count, true);
}
void CountPolyPolygon(wmfAPI*, wmfPolyPoly_t* polygons) {
  if (polygons->pt == nullptr || polygons->count == nullptr) return;
  for (unsigned i = 0; i < polygons->npoly; ++i)
    AddPoints(polygons->dc, polygons->pt[i], polygons->count[i], true);
}
void CountRectangle(wmfAPI*, wmfDrawRectangle_t* rect) {
  AddBox(rect->dc, rect->TL, rect->BR);
}
void CountRop(wmfAPI*, wmfROP_Draw_t* rop) {
  Add(Extent(rop->TL, rop->BR));
}
void CountBitmap(wmfAPI*, wmfBMP_Draw_t* bitmap) {
  Add(bitmap->crop.w * std::abs(bitmap->pixel_width) * gCounting->scaleX * bitmap->crop.h *
      std::abs(bitmap->pixel_height) * gCounting->scaleY);
}
void CountText(wmfAPI*, wmfDrawText_t* text) {
  Add(Extent(text->bbox.TL, text->bbox.BR) + Extent(text->bbox.TR, text->bbox.BL));
}
void CountRegion(wmfAPI*, wmfPolyRectangle_t* region) {
  if (region->TL == nullptr || region->BR == nullptr) return;
  for (unsigned i = 0; i < region->count; ++i) AddBox(region->dc, region->TL[i], region->BR[i]);
}

// Notes the size of a clipping region and sets it as the gd device does.
void CountClip(wmfAPI* api, wmfPolyRectangle_t* region) {
  gCounting->clipRectangles = std::max<double>(gCounting->clipRectangles, region->count);
  if (gCounting->regionClip) gCounting->regionClip(api, region);
}

// Puts the counting stand-ins in place of every drawing function of the gd device.
void InstallCounters(wmfAPI* api) {
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  gCounting->regionClip = functions->region_clip;
  functions->region_clip = CountClip;
  functions->flood_interior = CountFlood;
  functions->flood_exterior = CountFlood;
  functions->draw_pixel = CountPixel;
  functions->draw_pie = CountArc;
  functions->draw_chord = CountArc;
  functions->draw_arc = CountArc;
  functions->draw_ellipse = CountArc;
  functions->draw_line = CountLine;
  functions->poly_line = CountPolyLine;
  functions->draw_polygon = CountPolygon;
  functions->draw_polypolygon = CountPolyPolygon;
  functions->draw_rectangle = CountRectangle;
  functions->rop_draw = CountRop;
  functions->bmp_draw = CountBitmap;
  functions->draw_text = CountText;
  functions->region_frame = CountRegion;
  functions->region_paint = CountRegion;
}

// One libwmf session. Destroying the API frees what libwmf allocated for it; the
// played image is freed here.
class TWmfSession {
 public:
  explicit TWmfSession(std::vector<uint8_t>& data) {
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_IGNORE_NONFATAL | WMF_OPT_FUNCTION | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&FAPI, flags, &options) != wmf_E_None) Fail("cannot start libwmf");
    if (wmf_mem_open(FAPI, data.data(), static_cast<long>(data.size())) != wmf_E_None)
      Fail("libwmf cannot read the file");
    if (wmf_scan(FAPI, 0, &FBox) != wmf_E_None) Fail("libwmf rejects the file");
  }
  ~TWmfSession() {
    if (FAPI) {
      ReleaseImage();
      wmf_mem_close(FAPI);
      wmf_api_destroy(FAPI);
    }
  }
  TWmfSession(const TWmfSession&) = delete;
  TWmfSession& operator=(const TWmfSession&) = delete;

  // Size at kScreenPixelsPerInch as libwmf measures it.
  void DisplaySize(int32_t& width, int32_t& height) {
    unsigned int w = 0, h = 0;
    const double dpi = TMetafile::kScreenPixelsPerInch;
    if (wmf_display_size(FAPI, &w, &h, dpi, dpi) != wmf_E_None) Fail("libwmf cannot size it");
    width = static_cast<int32_t>(std::min<unsigned int>(w, INT32_MAX));
    height = static_cast<int32_t>(std::min<unsigned int>(h, INT32_MAX));
  }

  // The area the records draw on, in libwmf's device units.
  const wmfD_Rect& Box() const { return FBox; }

  // The area to show when width x height pixels show frame (libwmf's device units;
  // null for none): the frame, or the area the records draw on for a plain metafile
  // or a frame that would cost too much to fill.
  wmfD_Rect ShownArea(int32_t width, int32_t height, const wmfD_Rect* frame) const {
    return frame && FitsFillBudget(*frame, width, height) && !DrawsBeyond(*frame) ? *frame : FBox;
  }

  // The scale (at most 1) at which playing area into width x height pixels stays within
  // the cost budget, from a play of the records through counting stand-ins of the
  // drawing functions. A session plays once: this one draws nothing afterwards.
  double AffordableScale(int32_t width, int32_t height, const wmfD_Rect& area) {
    TPlayCost cost;
    cost.scaleX = width / std::max(std::abs(area.BR.x - area.TL.x), 1e-6f);
    cost.scaleY = height / std::max(std::abs(area.BR.y - area.TL.y), 1e-6f);
    cost.imagePixels = static_cast<double>(width) * height;
    cost.area = cost.imagePixels;  // the image is allocated, cleared and copied
    wmf_gd_t* device = WMF_GD_GetData(FAPI);
    device->type = wmf_gd_image;
    device->width = 1;  // the stand-ins never draw into it
    device->height = 1;
    device->bbox = area;
    gCounting = &cost;
    InstallCounters(FAPI);
    const wmf_error_t played = wmf_play(FAPI, 0, &FBox);
    gCounting = nullptr;
    if (played != wmf_E_None) Fail("libwmf cannot play the file");
    ReleaseImage();
    // area * s^2 + lines * s = budget, for the scale s.
    if (cost.area + cost.lines <= kPlayCostBudget) return 1;
    const double root = std::sqrt(cost.lines * cost.lines + 4 * cost.area * kPlayCostBudget);
    return 2 * kPlayCostBudget / (cost.lines + root);
  }

  // Plays area into a width x height true-colour image and returns its pixels (7-bit
  // alpha, 127 transparent, then red, green, blue), which live as long as the session.
  const int* Play(int32_t width, int32_t height, const wmfD_Rect& area) {
    wmf_gd_t* device = WMF_GD_GetData(FAPI);
    device->type = wmf_gd_image;
    device->width = static_cast<unsigned int>(width);
    device->height = static_cast<unsigned int>(height);
    device->bbox = area;
    if (wmf_play(FAPI, 0, &FBox) != wmf_E_None || device->gd_image == nullptr)
      Fail("libwmf cannot play the file");
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (pixels == nullptr) Fail("libwmf gives no picture");
    return pixels;
  }

 private:
  void ReleaseImage() {
    wmf_gd_t* device = WMF_GD_GetData(FAPI);
    if (device == nullptr || device->gd_image == nullptr) return;
    FreeGdImage(device->gd_image);
    device->gd_image = nullptr;
  }
  // libwmf's gd device fills each shape over its whole extent and strokes a wide pen as
  // a square brush at every pixel of the line, clipped only pixel by pixel: the cost
  // grows with the cube of the records' drawn extent at the scale that maps the frame
  // onto the image. A frame a sliver of the drawing (a placeable header one unit high)
  // puts billions of pixels behind a few bytes; such a file shows what its records draw.
  bool FitsFillBudget(const wmfD_Rect& frame, int32_t width, int32_t height) const {
    const double frameWide = std::abs(frame.BR.x - frame.TL.x);
    const double frameHigh = std::abs(frame.BR.y - frame.TL.y);
    if (frameWide <= 0 || frameHigh <= 0) return false;
    const double scale = std::max(width / frameWide, height / frameHigh);
    const double drawnWide = std::abs(FBox.BR.x - FBox.TL.x) * scale;
    const double drawnHigh = std::abs(FBox.BR.y - FBox.TL.y) * scale;
    const double side = std::max({width, height, int32_t{64}});
    return drawnWide * drawnHigh * std::max(drawnWide, drawnHigh) <=
           kDrawnCubeBudget * side * side * side;
  }
  static constexpr double kDrawnCubeBudget = 16;
  // Records that draw well past the window their file sets up (a drawing moved or grown
  // after its frame was stored) are shown whole, as libwmf's own renderer shows every
  // file: the area they draw on. A pen's width or a text's box across the edge is not.
  bool DrawsBeyond(const wmfD_Rect& frame) const {
    const float slackX = kFrameSlack * (frame.BR.x - frame.TL.x);
    const float slackY = kFrameSlack * (frame.BR.y - frame.TL.y);
    return FBox.TL.x < frame.TL.x - slackX || FBox.TL.y < frame.TL.y - slackY ||
           FBox.BR.x > frame.BR.x + slackX || FBox.BR.y > frame.BR.y + slackY;
  }
  static constexpr float kFrameSlack = 0.01f;
  [[noreturn]] void Fail(const std::string& message) {
    if (FAPI) {
      ReleaseImage();
      wmf_api_destroy(FAPI);
      FAPI = nullptr;
    }
    RaiseMetafileError(message);
  }
  wmfAPI* FAPI = nullptr;
  wmfD_Rect FBox{};
};

uint16_t WordAt(const std::vector<uint8_t>& data, size_t at) {
  return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

// libwmf's gd device draws a wide pen as a square brush at every pixel of the line, so
// the time grows with the square of the width: a hostile pen width stalls the player
// for minutes. A pen twice as wide as the picture covers it from any line, so widths
// are capped there. The picture's extent is the frame (placeable files) or the largest
// window extent the records set, whichever is smaller. The records were checked at
// load, so the walk stays inside data.
void LimitPenWidths(std::vector<uint8_t>& data, size_t start, int32_t frameUnits) {
  int32_t windowUnits = 0;
  for (size_t pos = start; pos + 6 <= data.size();) {
    const uint32_t words = WordAt(data, pos) | (static_cast<uint32_t>(WordAt(data, pos + 2)) << 16);
    if (WordAt(data, pos + 4) == 0x020C && words >= 5)  // SetWindowExt (y, x)
      windowUnits = std::max({windowUnits, std::abs(static_cast<int16_t>(WordAt(data, pos + 6))),
                              std::abs(static_cast<int16_t>(WordAt(data, pos + 8)))});
    pos += static_cast<size_t>(words) * 2;
  }
  int32_t extent = frameUnits;
  if (windowUnits > 0) extent = extent > 0 ? std::min(extent, windowUnits) : windowUnits;
  const auto limit = static_cast<uint16_t>(std::clamp(2 * extent, 2, 0xFFFF));
  for (size_t pos = start; pos + 6 <= data.size();) {
    const uint32_t words = WordAt(data, pos) | (static_cast<uint32_t>(WordAt(data, pos + 2)) << 16);
    if (WordAt(data, pos + 4) == 0x02FA && words >= 5 && WordAt(data, pos + 8) > limit) {
      data[pos + 8] = static_cast<uint8_t>(limit & 0xFF);  // CreatePenIndirect: width.x
      data[pos + 9] = static_cast<uint8_t>(limit >> 8);
    }
    pos += static_cast<size_t>(words) * 2;
  }
}

// libwmf sizes its record buffer by the header's largest record, which a hostile file
// may set to gigabytes: the copy that libwmf reads states the largest record there is.
// The records were checked at load, so the walk stays inside data.
void SetLargestRecord(std::vector<uint8_t>& data, size_t start) {
  uint32_t largest = 3;
  for (size_t pos = start; pos + 6 <= data.size();) {
    const uint32_t words = WordAt(data, pos) | (static_cast<uint32_t>(WordAt(data, pos + 2)) << 16);
    largest = std::max(largest, words);
    pos += static_cast<size_t>(words) * 2;
  }
  const size_t field = start - kStandardHeaderSize + 12;
  for (int i = 0; i < 4; ++i) data[field + i] = static_cast<uint8_t>(largest >> (8 * i));
}

bool SetsMapping(uint16_t function) {
  switch (function) {
    case 0x0103:  // SetMapMode
    case 0x020B:  // SetWindowOrg
    case 0x020C:  // SetWindowExt
    case 0x020D:  // SetViewportOrg
    case 0x020E:  // SetViewportExt
    case 0x020F:  // OffsetViewportOrg
    case 0x0211:  // OffsetWindowOrg
    case 0x0410:  // ScaleWindowExt
    case 0x0412:  // ScaleViewportExt
      return true;
    default:
      return false;
  }
}

// Records that neither draw nor move the mapping: attributes, objects, clipping.
bool SetsUpOnly(uint16_t function) {
  static const uint16_t kSetUp[] = {0x0201, 0x0102, 0x0104, 0x0105, 0x0106, 0x0107, 0x0108,
                                    0x0209, 0x020A, 0x012E, 0x0231, 0x02FA, 0x02FB, 0x02FC,
                                    0x00F7, 0x06FF, 0x0142, 0x01F9, 0x012D, 0x0234, 0x0035,
                                    0x01F0, 0x0626, 0x0214, 0x0416, 0x0415, 0x012C, 0x0220};
  return std::find(std::begin(kSetUp), std::end(kSetUp), function) != std::end(kSetUp);
}

void PutWord(std::vector<uint8_t>& data, uint16_t value) {
  data.push_back(static_cast<uint8_t>(value));
  data.push_back(static_cast<uint8_t>(value >> 8));
}

struct TRecordSpan {
  size_t position;
  size_t bytes;
};

// The records that set the mapping before anything is drawn. The records were checked
// at load, so the walk stays inside data.
std::vector<TRecordSpan> FirstMapping(const std::vector<uint8_t>& data) {
  std::vector<TRecordSpan> mapping;
  for (size_t pos = kPlaceableHeaderSize + kStandardHeaderSize; pos + 6 <= data.size();) {
    const uint32_t words = WordAt(data, pos) | (static_cast<uint32_t>(WordAt(data, pos + 2)) << 16);
    const uint16_t function = WordAt(data, pos + 4);
    if (SetsMapping(function))
      mapping.push_back({pos, static_cast<size_t>(words) * 2});
    else if (!SetsUpOnly(function))
      break;
    pos += static_cast<size_t>(words) * 2;
  }
  return mapping;
}

// The window those records leave (origin and extent in metafile units); without a
// window extent, the placeable frame's size from the window origin.
std::array<int32_t, 4> FirstWindow(const std::vector<uint8_t>& data,
                                   const std::vector<TRecordSpan>& mapping,
                                   const TPlaceableHeader& placeable) {
  int32_t x = 0, y = 0;
  int32_t wide = placeable.right - placeable.left, high = placeable.bottom - placeable.top;
  for (const TRecordSpan& record : mapping) {
    if (record.bytes < 10) continue;
    const uint16_t function = WordAt(data, record.position + 4);
    const auto first = static_cast<int16_t>(WordAt(data, record.position + 6));   // y
    const auto second = static_cast<int16_t>(WordAt(data, record.position + 8));  // x
    if (function == 0x020B) {                                                     // SetWindowOrg
      x = second;
      y = first;
    } else if (function == 0x0211) {  // OffsetWindowOrg
      x += second;
      y += first;
    } else if (function == 0x020C) {  // SetWindowExt
      wide = second;
      high = first;
    }
  }
  return {x, y, x + wide, y + high};
}

// A metafile of the placeable header, the mapping records and one pixel at (x, y).
std::vector<uint8_t> PointProbe(const std::vector<uint8_t>& data,
                                const std::vector<TRecordSpan>& mapping, int32_t x, int32_t y) {
  const size_t start = kPlaceableHeaderSize + kStandardHeaderSize;
  std::vector<uint8_t> probe(data.begin(), data.begin() + static_cast<ptrdiff_t>(start));
  for (const TRecordSpan& record : mapping)
    probe.insert(probe.end(), data.begin() + static_cast<ptrdiff_t>(record.position),
                 data.begin() + static_cast<ptrdiff_t>(record.position + record.bytes));
  for (uint16_t word : {7, 0, 0x041F, 0, 0})  // SetPixel: size, function, colour, then y, x
    PutWord(probe, word);
  PutWord(probe, static_cast<uint16_t>(std::clamp(y, -32768, 32767)));
  PutWord(probe, static_cast<uint16_t>(std::clamp(x, -32768, 32767)));
  const uint8_t endRecord[6] = {3, 0, 0, 0, 0, 0};
  probe.insert(probe.end(), endRecord, endRecord + sizeof endRecord);
  const uint32_t fileWords = static_cast<uint32_t>((probe.size() - kPlaceableHeaderSize) / 2);
  const size_t header = kPlaceableHeaderSize;
  for (int i = 0; i < 4; ++i) probe[header + 6 + i] = static_cast<uint8_t>(fileWords >> (8 * i));
  probe[header + 10] = probe[header + 11] = 0;  // no objects
  SetLargestRecord(probe, start);
  return probe;
}

// Where libwmf puts the point (x, y) under the first mapping, in its device units: the
// centre of the area the lone pixel of PointProbe covers.
wmfD_Coord MappedPoint(const std::vector<uint8_t>& data, const std::vector<TRecordSpan>& mapping,
                       int32_t x, int32_t y) {
  std::vector<uint8_t> probe = PointProbe(data, mapping, x, y);
  TWmfSession session(probe);
  const wmfD_Rect& box = session.Box();
  return {(box.TL.x + box.BR.x) / 2, (box.TL.y + box.BR.y) / 2};
}

// The area a placeable metafile shows: the window its records set up, where libwmf maps
// it in whatever mapping mode they choose (an anisotropic window, for one, fills a
// square of libwmf's own), so that the whole window fills the picture. Without a usable
// mapping: the frame's size in points from the window origin.
wmfD_Rect MappedFrame(const std::vector<uint8_t>& data, const TPlaceableHeader& placeable) {
  const std::vector<TRecordSpan> mapping = FirstMapping(data);
  const std::array<int32_t, 4> window = FirstWindow(data, mapping, placeable);
  const wmfD_Coord a = MappedPoint(data, mapping, window[0], window[1]);
  const wmfD_Coord b = MappedPoint(data, mapping, window[2], window[3]);
  wmfD_Rect frame{};
  frame.TL = {std::min(a.x, b.x), std::min(a.y, b.y)};
  frame.BR = {std::max(a.x, b.x), std::max(a.y, b.y)};
  if (frame.BR.x - frame.TL.x > 0 && frame.BR.y - frame.TL.y > 0) return frame;
  const float pointsPerUnit = kPointsPerInch / placeable.inch;
  frame.TL = {0, 0};
  frame.BR.x = static_cast<float>(std::abs(placeable.right - placeable.left)) * pointsPerUnit;
  frame.BR.y = static_cast<float>(std::abs(placeable.bottom - placeable.top)) * pointsPerUnit;
  return frame;
}

int32_t PixelsFor(int32_t units, uint16_t inch) {
  const int64_t pixels =
      (static_cast<int64_t>(std::abs(units)) * TMetafile::kScreenPixelsPerInch + inch / 2) / inch;
  return static_cast<int32_t>(pixels);
}

TColor GdToColor(int pixel) {
  return RGB(static_cast<uint8_t>((pixel >> 16) & 0xFF), static_cast<uint8_t>((pixel >> 8) & 0xFF),
             static_cast<uint8_t>(pixel & 0xFF));
}

}  // namespace

void TMetafile::SetWidth(int32_t value) {
  if (value == FWidth) return;
  FWidth = std::max(value, 0);
  Changed();
}

void TMetafile::SetHeight(int32_t value) {
  if (value == FHeight) return;
  FHeight = std::max(value, 0);
  Changed();
}

void TMetafile::LoadFromStream(TStream& stream) {
  const int64_t size = std::max<int64_t>(stream.Remaining(), 0);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) stream.ReadBuffer(data.data(), size);

  TWmfReader reader(data, 0);
  const TPlaceableHeader placeable = ReadPlaceableHeader(reader, data);
  bool hasEnd = false;
  data.resize(CheckRecords(reader, hasEnd));
  if (!hasEnd) {
    // libwmf needs the end record to stop; a file without one is played to its end.
    const uint8_t endRecord[6] = {3, 0, 0, 0, 0, 0};
    data.insert(data.end(), endRecord, endRecord + sizeof endRecord);
  }

  int32_t width = 0;
  int32_t height = 0;
  {
    std::vector<uint8_t> played = data;
    SetLargestRecord(played, (placeable.present ? kPlaceableHeaderSize : 0) + kStandardHeaderSize);
    TWmfSession session(played);  // libwmf must accept the file
    if (placeable.present) {
      width = PixelsFor(placeable.right - placeable.left, placeable.inch);
      height = PixelsFor(placeable.bottom - placeable.top, placeable.inch);
    } else {
      session.DisplaySize(width, height);
    }
  }
  const wmfD_Rect frame = placeable.present ? MappedFrame(data, placeable) : wmfD_Rect{};
  FData = std::move(data);
  FWidth = width;
  FHeight = height;
  FInch = placeable.present ? placeable.inch : 0;
  FUnitsWide = std::abs(placeable.right - placeable.left);
  FUnitsHigh = std::abs(placeable.bottom - placeable.top);
  FFrame = {frame.TL.x, frame.TL.y, frame.BR.x, frame.BR.y};
  Changed();
}

void TMetafile::SaveToStream(TStream& stream) {
  if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMetafile::Assign(const TGraphic& source) {
  if (const auto* metafile = dynamic_cast<const TMetafile*>(&source)) {
    if (metafile == this) return;
    FData = metafile->FData;
    FWidth = metafile->FWidth;
    FHeight = metafile->FHeight;
    FInch = metafile->FInch;
    FUnitsWide = metafile->FUnitsWide;
    FUnitsHigh = metafile->FUnitsHigh;
    FFrame = metafile->FFrame;
    Changed();
    return;
  }
  TGraphic::Assign(source);
}

void TMetafile::AssignTo(TBitmap& destination) const {
  destination.SetSize(FWidth, FHeight);
  // The play paints every pixel of the picture (white where the records draw nothing),
  // so the picture is not filled first.
  Draw(destination.Canvas(), Rect(0, 0, FWidth, FHeight));
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
  const int32_t width = rect.Width();
  const int32_t height = rect.Height();
  if (FData.empty() || width <= 0 || height <= 0) return;
  CheckBitmapPixels(width, height);
  std::vector<uint8_t> data = FData;  // libwmf reads through a non-const pointer
  const size_t records = (FInch != 0 ? kPlaceableHeaderSize : 0) + kStandardHeaderSize;
  LimitPenWidths(data, records,
                 FInch != 0 ? std::max(FUnitsWide, FUnitsHigh) : std::max(FWidth, FHeight));
  SetLargestRecord(data, records);
  wmfD_Rect frame{};
  frame.TL = {FFrame[0], FFrame[1]};
  frame.BR = {FFrame[2], FFrame[3]};
  wmfD_Rect area;
  double affordable;
  {
    TWmfSession measuring(data);
    area = measuring.ShownArea(width, height, FInch != 0 ? &frame : nullptr);
    affordable = measuring.AffordableScale(width, height, area);
  }
  // Past the budget, or past what the records can fill, the picture is played smaller
  // and stretched, and the played image never takes more than a few hundred megabytes.
  const double pixels = static_cast<double>(width) * height;
  const double fillable = std::max(kLeastPlayedPixels, kPlayedPixelsPerByte * FData.size());
  const double shrink =
      std::min({affordable, std::sqrt(std::min(kMaxPlayedPixels, fillable) / pixels)});
  const int32_t playedWidth = std::max<int32_t>(1, static_cast<int32_t>(width * shrink));
  const int32_t playedHeight = std::max<int32_t>(1, static_cast<int32_t>(height * shrink));
  TWmfSession session(data);
  const int* pixelsPlayed = session.Play(playedWidth, playedHeight, area);

  TBitmap& target = canvas.Bitmap();
  const bool direct = target.PixelFormat() == pf24bit || target.PixelFormat() == pfDevice;
  const int32_t x0 = std::max(rect.Left, 0);
  const int32_t x1 = std::min(rect.Right, target.Width());
  const int32_t y0 = std::max(rect.Top, 0);
  const int32_t y1 = std::min(rect.Bottom, target.Height());
  std::vector<int32_t> playedX(static_cast<size_t>(std::max(x1 - x0, 0)));
  // Each pixel takes the played pixel under its centre.
  for (int32_t x = x0; x < x1; ++x)
    playedX[x - x0] =
        static_cast<int32_t>((2 * int64_t{x - rect.Left} + 1) * playedWidth / (2 * width));
  for (int32_t y = y0; y < y1; ++y) {
    const int64_t playedY = (2 * int64_t{y - rect.Top} + 1) * playedHeight / (2 * height);
    const int* row = pixelsPlayed + playedY * playedWidth;
    uint8_t* line = direct ? target.ScanLine(y) : nullptr;
    for (int32_t x = x0; x < x1; ++x) {
      const int pixel = row[playedX[x - x0]];
      if (direct) {
        uint8_t* p = line + 3 * static_cast<size_t>(x);
        p[0] = static_cast<uint8_t>(pixel & 0xFF);
        p[1] = static_cast<uint8_t>((pixel >> 8) & 0xFF);
        p[2] = static_cast<uint8_t>((pixel >> 16) & 0xFF);
      } else {
        canvas.SetPixels(x, y, GdToColor(pixel));
      }
    }
  }
}

namespace {

const TFormatRegistration<TMetafile> gRegistration("wmf", "Metafiles", "TMetafile");

}  // namespace

}  // namespace trel
