// Kernels of the resampler, and the resize, canvas and crop operations that draw through
// the canvas.
#include <trel/geometry/trel_RotResize.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize_internal.h>

namespace trel {

// Supplies the weight functions a resampler calls with a signed pixel distance, and the operations
// that resize, pad or crop a bitmap by drawing it on the destination's canvas. A bitmap with alpha
// goes through rotresize::RunOnPlanes, which calls the same operation again on the colour plane
// and on the alpha plane. Otherwise, apart from FitResize's plain copy, a TDistinctSource is set
// up before the destination changes, the geometry is worked out from the source's size, and the
// destination is sized and then drawn. The two resizers share FillAndDraw for that last step; the
// canvas and crop operations draw directly.
float HermiteFilter(float x) {
  float t = std::fabs(x);
  if (t < 1.0f) return (2.0f * t - 3.0f) * (t * t) + 1.0f;
  return 0.0f;
}

float BoxFilter(float x) {
  // The interval is half open, so of two source pixels exactly 0.5 to either side of a point just
  // one gets weight: 0.5 gives 1, -0.5 gives 0.
  return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

float TriangleFilter(float x) {
  float t = std::fabs(x);
  if (t < 1.0f) return 1.0f - t;
  return 0.0f;
}

float BellFilter(float x) {
  float t = std::fabs(x);
  // The two pieces meet at t = 0.5, where both give 0.5, so the weight has no jump.
  if (t < 0.5f) return 0.75f - t * t;
  if (t < 1.5f) {
    float u = t - 1.5f;
    return 0.5f * (u * u);
  }
  return 0.0f;
}

float SplineFilter(float x) {
  float t = std::fabs(x);
  if (t < 1.0f) {
    float t2 = t * t;
    // At t = 1 this piece and the next both give 1/6, so a change to one needs the matching change
    // to the other.
    return 0.5f * (t2 * t) - t2 + 2.0f / 3.0f;
  }
  if (t < 2.0f) {
    float u = 2.0f - t;
    return u * u * u / 6.0f;
  }
  return 0.0f;
}

namespace {
// sin(pi u) / (pi u), with pi u rounded to a float before the sine; 1 at 0.
float Sinc(float u) {
  // Without this case the centre weight would be 0 / 0, a NaN that spreads into every sum using
  // it.
  if (u == 0.0f) return 1.0f;
  float pu = static_cast<float>(std::numbers::pi * u);
  return std::sin(pu) / pu;
}
}  // namespace

float Lanczos3Filter(float x) {
  float t = std::fabs(x);
  if (t < 3.0f) return Sinc(t) * Sinc(t / 3.0f);
  return 0.0f;
}

float MitchellFilter(float x) {
  float t = std::fabs(x);
  float t2 = t * t;
  float t3 = t2 * t;
  // Both cubics are scaled by 1/6 and meet at t = 1 with the value 1/18; the centre weight is 8/9,
  // not 1, so even a pixel hit exactly is slightly blurred.
  if (t < 1.0f) return (7.0f * t3 - 12.0f * t2 + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return ((-7.0f / 3.0f) * t3 + 12.0f * t2 - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

namespace {

// a / b; 0 for b = 0, which the callers treat like the ratio of an empty side (no
// rounding step, nothing scaled).
double Ratio(double a, double b) {
  return b == 0.0 ? 0.0 : a / b;
}

int32_t RoundInt(double x) {
  return static_cast<int32_t>(Round(x));
}

// Fills the canvas's rectangle (0, 0, width, height) less covered, which a plain copy
// overwrites anyway.
void FillAround(TCanvas& canvas, int32_t width, int32_t height, const TRect& covered) {
  // The strips above and below take the full width, those at the sides just the rows between them,
  // so that with covered inside the canvas no pixel is filled twice.
  canvas.FillRect(Rect(0, 0, width, covered.Top));
  canvas.FillRect(Rect(0, covered.Bottom, width, height));
  canvas.FillRect(Rect(0, covered.Top, covered.Left, covered.Bottom));
  canvas.FillRect(Rect(covered.Right, covered.Top, width, covered.Bottom));
}

// Sizes destination, fills it with background and draws source into target (stretched)
// or at target's top-left corner (unscaled).
void FillAndDraw(TBitmap& source, TBitmap& destination, int32_t width, int32_t height,
                 TColor background, const TRect& target, bool stretch) {
  rotresize::SetBitmapSize(destination, width, height);
  TCanvas& canvas = destination.Canvas();
  // Has to precede the fills, since FillAround and FillRect take their colour from the canvas's
  // brush.
  canvas.Brush.Color = background;
  // A stretched opaque picture writes every pixel of its target.
  if (stretch && !source.Empty() && !source.Transparent() && target.Width() > 0 &&
      target.Height() > 0)
    FillAround(canvas, width, height, target);
  else
    canvas.FillRect(Rect(0, 0, width, height));
  canvas.Brush.Color = clNone;
  canvas.CopyMode = cmSrcCopy;
  if (stretch)
    canvas.StretchDraw(target, source);
  else
    canvas.Draw(target.Left, target.Top, source);
}

}  // namespace

void StretchResize(TBitmap& source, TBitmap* destination, int32_t boxWidth, int32_t boxHeight,
                   bool centre, TColor background, bool keepSmall) {
  if (destination && HasAlpha(source)) {
    // Both planes get the same box and so the same geometry, which lets the results be merged
    // pixel by pixel. The background differs: a real colour becomes white on the alpha plane
    // (opaque), while clNone is black on both (transparent).
    rotresize::RunOnPlanes(source, *destination, false, [&](TBitmap& s, TBitmap& d, bool alpha) {
      StretchResize(s, &d, boxWidth, boxHeight, centre,
                    rotresize::PlaneBackground(background, alpha), keepSmall);
    });
    return;
  }
  // Lives until the function ends because src refers to what it supplies. With a null destination
  // nothing is drawn, and the source is used directly.
  std::unique_ptr<rotresize::TDistinctSource> distinct;
  if (destination) distinct = std::make_unique<rotresize::TDistinctSource>(source, *destination);
  TBitmap& src = distinct ? **distinct : source;
  int32_t W = std::max(boxWidth, 0), H = std::max(boxHeight, 0);
  int32_t w = src.Width(), h = src.Height();
  int32_t nw = 0, nh = 0;
  // Both comparisons are strict: a box that equals the source in one direction takes the other
  // branch, where keepSmall has no effect.
  if (W > w && h < H) {
    // Enlarging: the box is larger in both directions.
    if (keepSmall) {
      if (!destination) return;
      FillAndDraw(src, *destination, W, H, background, Bounds((W - w) / 2, (H - h) / 2, w, h),
                  false);
      return;
    }
    if (h < w) {
      double r = Ratio(W, w);
      nw = W;
      if (r != 0) nh = RoundInt(h * r);
    } else {
      double r = Ratio(H, h);
      nh = H;
      if (r != 0) nw = RoundInt(w * r);
    }
  } else {
    // Shrinking or fitting, by the source's longer side.
    if (h < w) {
      double r = Ratio(w, W);
      nw = W;
      // For 400 x 200 in a 100 x 100 box, r = 4 and the picture becomes 100 x 50. The minimum of 1
      // keeps thin pictures visible: 1000 x 1 in a 10 x 10 box would otherwise round to height 0.
      if (r != 0) nh = std::max(RoundInt(h * (1 / r)), 1);
    } else {
      double r = Ratio(h, H);
      nh = H;
      if (r != 0) nw = std::max(RoundInt(w * (1 / r)), 1);
    }
    if (!destination) return;
    destination->SetPixelFormat(src.PixelFormat());
  }
  if (!destination) return;
  // For the 100 x 50 picture in a 100 x 100 box this gives ox = 0 and oy = 25.
  int32_t ox = centre ? RoundInt((W - nw) / 2.0) : 0;
  int32_t oy = centre ? RoundInt((H - nh) / 2.0) : 0;
  FillAndDraw(src, *destination, W, H, background, Rect(ox, oy, ox + nw, oy + nh), true);
}

void FitResize(TBitmap& source, TBitmap* destination, int32_t boxWidth, int32_t boxHeight,
               bool centre, TColor background, int32_t mode) {
  if (destination && HasAlpha(source)) {
    rotresize::RunOnPlanes(source, *destination, false, [&](TBitmap& s, TBitmap& d, bool alpha) {
      FitResize(s, &d, boxWidth, boxHeight, centre, rotresize::PlaneBackground(background, alpha),
                mode);
    });
    return;
  }
  if (mode == 0) {
    if (destination) destination->Assign(source);
    return;
  }
  std::unique_ptr<rotresize::TDistinctSource> distinct;
  if (destination) distinct = std::make_unique<rotresize::TDistinctSource>(source, *destination);
  TBitmap& src = distinct ? **distinct : source;
  int32_t w = src.Width(), h = src.Height();
  int32_t bw = std::max(boxWidth, 0), bh = std::max(boxHeight, 0);
  // Starting from the source size makes unknown modes draw unscaled. It also means that when Ratio
  // returns 0 the side not set from the box keeps its source length.
  int32_t nw = w, nh = h;
  double r = 0;
  if (mode == 1) {
    if (h < w) {
      if (w > bw) {
        // In mode 1, r is the larger length over the smaller, so shrinking divides by it and
        // enlarging multiplies. 400 x 300 in a 200 x 200 box gives r = 2 and 200 x 150.
        r = Ratio(w, bw);
        nw = bw;
        if (r != 0) nh = RoundInt(h / r);
      } else {
        r = Ratio(bw, w);
        nw = bw;
        if (r != 0) nh = RoundInt(h * r);
      }
      // The box shrinks or grows to the scaled height, so the boxHeight passed in has no influence
      // on a picture wider than it is high.
      bh = nh;
    } else {
      if (h > bh) {
        r = Ratio(h, bh);
        nh = bh;
        if (r != 0) nw = RoundInt(w / r);
      } else {
        r = Ratio(bh, h);
        nh = bh;
        if (r != 0) nw = RoundInt(w * r);
      }
      bw = nw;
    }
  } else if (mode == 2) {
    // Modes 2 and 3 only shrink; a source that already fits gets a destination of its own size.
    if (w > bw) {
      r = Ratio(w, bw);
      nw = bw;
      if (r != 0) nh = RoundInt(h / r);
      bh = nh;
    } else {
      bw = w;
      bh = h;
    }
  } else if (mode == 3) {
    if (h > bh) {
      r = Ratio(h, bh);
      nh = bh;
      if (r != 0) nw = RoundInt(w / r);
      bw = nw;
    } else {
      bw = w;
      bh = h;
    }
  }
  if (!destination) return;
  destination->SetPixelFormat(src.PixelFormat());
  // In modes 1 to 3 the box already equals the picture, so centring matters just for other modes.
  // There the floor of 0 pins a picture larger than the box to the top left.
  int32_t ox = centre ? std::max(RoundInt((bw - nw) / 2.0), 0) : 0;
  int32_t oy = centre ? std::max(RoundInt((bh - nh) / 2.0), 0) : 0;
  FillAndDraw(src, *destination, bw, bh, background, Rect(ox, oy, ox + nw, oy + nh), true);
}

void EnlargeCanvas(TBitmap& source, TBitmap& destination, int32_t newWidth, int32_t newHeight,
                   bool centre) {
  if (HasAlpha(source)) {
    rotresize::RunOnPlanes(source, destination, false, [&](TBitmap& s, TBitmap& d, bool) {
      EnlargeCanvas(s, d, newWidth, newHeight, centre);
    });
    return;
  }
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  SetBitmapsEql(src, destination);
  rotresize::SetBitmapSize(destination, std::max(newWidth, 0), std::max(newHeight, 0));
  // A canvas smaller than the source gives a negative offset, which cuts both sides. The division
  // truncates toward zero: 5 wide for a source of 2 gives x = 1.
  int32_t x = centre ? (destination.Width() - src.Width()) / 2 : 0;
  int32_t y = centre ? (destination.Height() - src.Height()) / 2 : 0;
  destination.Canvas().Draw(x, y, src);
}

void CropBitmap(TBitmap& source, TBitmap& destination, int32_t amount, TCropMode mode) {
  if (HasAlpha(source)) {
    rotresize::RunOnPlanes(source, destination, false,
                           [&](TBitmap& s, TBitmap& d, bool) { CropBitmap(s, d, amount, mode); });
    return;
  }
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  int32_t w = src.Width(), h = src.Height();
  int32_t a = std::max(amount, 0);
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  switch (mode) {
    case crLeft:
      left = a;
      break;
    case crRight:
      right = a;
      break;
    case crTop:
      top = a;
      break;
    case crBottom:
      bottom = a;
      break;
    case CrLeftRight:
      left = right = a;
      break;
    case crTopBottom:
      top = bottom = a;
      break;
    case crAll:
      left = right = top = bottom = a;
      break;
    default:
      break;
  }
  // Margins never cut more than the image has.
  left = std::min(left, w);
  // The left and top margins are served first and the opposite ones get what remains, so no size
  // goes negative: w = 10 with 7 off both sides gives left 7, right 3 and width 0.
  right = std::min(right, w - left);
  top = std::min(top, h);
  bottom = std::min(bottom, h - top);
  SetBitmapsEql(src, destination);
  rotresize::SetBitmapSize(destination, w - left - right, h - top - bottom);
  // Source and target rectangles have equal sizes, so the copy does not scale.
  destination.Canvas().CopyRect(Rect(0, 0, destination.Width(), destination.Height()), src.Canvas(),
                                Rect(left, top, w - right, h - bottom));
}

void CropBitmapToSelection(TBitmap& source, TBitmap& destination, const TRect& rect) {
  if (HasAlpha(source)) {
    rotresize::RunOnPlanes(source, destination, false, [&](TBitmap& s, TBitmap& d, bool) {
      CropBitmapToSelection(s, d, rect);
    });
    return;
  }
  rotresize::TDistinctSource distinct(source, destination);
  TBitmap& src = *distinct;
  // The part of the rectangle that lies on the source.
  int32_t left = std::clamp(rect.Left, 0, src.Width());
  int32_t top = std::clamp(rect.Top, 0, src.Height());
  // Using left as the lower bound turns a reversed rectangle into width 0. The bounds stay valid
  // for std::clamp because left was itself limited to the width. On a source 100 wide, -10..30
  // becomes 0..30 and 120..150 becomes 100..100.
  int32_t right = std::clamp(rect.Right, left, src.Width());
  int32_t bottom = std::clamp(rect.Bottom, top, src.Height());
  SetBitmapsEql(src, destination);
  rotresize::SetBitmapSize(destination, right - left, bottom - top);
  destination.Canvas().CopyRect(Rect(0, 0, right - left, bottom - top), src.Canvas(),
                                Rect(left, top, right, bottom));
}

}  // namespace trel
