// TPNGImage: loading, saving and assigning through the chunk list.
#include <cctype>
#include <cstring>

#include <trel/formats/trel_files.h>
#include <trel/formats/trel_png.h>
#include <trel/platform/picture.h>

namespace trel {

namespace {

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsValidDepth(int colorType, int depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

}  // namespace

// Whether a tRNS chunk comes before the image data, walking the chunk headers from the
// position after the header chunk; a damaged walk says no.
bool HasTransparencyChunk(TStream& stream, int64_t position) {
  uint8_t header[8];
  for (;;) {
    stream.SetPosition(position);
    if (stream.Read(header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
    const uint32_t length = BigEndian32(header);
    if (length > 0x7FFFFFFFu) return false;
    if (std::memcmp(header + 4, "tRNS", 4) == 0) return true;
    if (std::memcmp(header + 4, "IDAT", 4) == 0 || std::memcmp(header + 4, "IEND", 4) == 0)
      return false;
    position += 8 + int64_t{length} + 4;  // the chunk's data and its CRC
    if (position >= stream.Size()) return false;
  }
}

bool ReadPNGInfo(TStream& stream, TImageInfo& info) {
  // The signature, then the header chunk: length 13, "IHDR", its 13 bytes.
  uint8_t head[8 + 8 + 13];
  stream.SetPosition(0);
  if (stream.Read(head, sizeof head) != static_cast<int64_t>(sizeof head)) return false;
  if (std::memcmp(head, kSignature, 8) != 0 || BigEndian32(head + 8) != 13 ||
      std::memcmp(head + 12, "IHDR", 4) != 0)
    return false;
  const uint8_t* ihdr = head + 16;
  const uint32_t width = BigEndian32(ihdr), height = BigEndian32(ihdr + 4);
  const int depth = ihdr[8], colorType = ihdr[9];
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
      !IsValidDepth(colorType, depth) || ihdr[11] != 0 || ihdr[12] > 1)
    return false;
  try {
    CheckBitmapPixels(width, height);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  // Grey, palette and grey with alpha load into palette formats, the rest as 24 bits;
  // alpha samples and transparency chunks as 32 bits where alpha is loaded.
  const bool palette = colorType == 0 || colorType == 3 || colorType == 4;
  const bool alpha = LoadAlphaChannel && (colorType == 4 || colorType == 6 ||
                                          HasTransparencyChunk(stream, sizeof head + 4));
  info = {static_cast<int32_t>(width), static_cast<int32_t>(height),
          alpha        ? pf32bit
          : !palette   ? pf24bit
          : depth == 1 ? pf1bit
          : depth <= 4 ? pf4bit
                       : pf8bit};
  return true;
}

TPNGImage::TPNGImage() : FChunkList(std::make_unique<TChunkList>(*this)) {
  SetFilter({efNone, efSub, efAverage, efPaeth});
  Clear();
}

// The chunks go first: a palette chunk still looks at the bitmap's palette.
TPNGImage::~TPNGImage() {
  FChunkList.reset();
}

void TPNGImage::SetFilter(TEncodeFilterSet filters) {
  filters.Include(efNone);
  FFilter = filters;
}

void TPNGImage::RegisterChunkClass(TChunkClass chunkClass, const std::string& type) {
  ChunkClasses().Add(type, chunkClass);
}

void TPNGImage::Clear() {
  FChunkList->Clear();
  // Both sides at once, so that no intermediate bitmap of 0 x height is made.
  SetSize(0, 0);
  auto& header = static_cast<TChunkIHDR&>(FChunkList->AddClass(TChunkIHDR::Class()));
  header.SetWidth(0);
  header.SetHeight(0);
  header.SetValue(0, 2);
  header.SetValue(1, 3);
  header.SetValue(2, 0);
  header.SetValue(3, 0);
  header.SetValue(4, 0);
  SetPalette(nullptr);
  FChunkList->AddClass(TChunkIDAT::Class());
  FChunkList->AddClass(TChunkIEND::Class());
}

void TPNGImage::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (auto* png = dynamic_cast<const TPNGImage*>(&source)) {
    FChunkList->Clear();
    const TChunkClasses& registry = ChunkClasses();
    const TChunkList& chunks = png->Chunks();
    for (int32_t i = 0; i < chunks.GetCount(); ++i) {
      const TChunk& from = chunks.GetItem(i);
      int32_t index = registry.IndexOfType(from.ChunkType());
      TChunkClass chunkClass = index < 0 ? TChunk::Class() : registry.GetItem(index).Class;
      FChunkList->AddItem(TChunk::Construct(chunkClass, *FChunkList)).Assign(from);
    }
    SetFilter(png->Filter());
    FInterlaced = png->FInterlaced;
  }
  TBitmap::Assign(source);
}

void TPNGImage::LoadFromStream(TStream& stream) {
  Clear();
  FChunkList->Clear();
  SetTransparent(false);
  SetTransparentColor(clDefault);
  uint8_t signature[8];
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0)
    RaisePNGError(PNG_ERROR_INVALID_HEADER);
  while (stream.Position() < stream.Size()) {
    if (FChunkList->AddStream(stream).GetClass() == TChunkIEND::Class()) break;
  }
  if (FChunkList->GetCount() == 0 || FChunkList->GetItem(0).GetClass() != TChunkIHDR::Class())
    RaisePNGError(PNG_ERROR_IHDR_NOT_FIRST);
  if (!FChunkList->Find<TChunkIDAT>()) RaisePNGError(PNG_ERROR_NO_IDAT);
  for (int32_t i = 0; i < FChunkList->GetCount(); ++i) FChunkList->GetItem(i).DoAction();
  TChunkTRNS* trns = FChunkList->Find<TChunkTRNS>();
  auto& header = static_cast<TChunkIHDR&>(FChunkList->GetItem(0));
  // A tRNS too short to hold a colour is ignored, as other readers do; with alpha loaded
  // the transparent colour is in the alpha already.
  if (trns && header.GetValue(1) == 2 && trns->GetSize() >= 3 && AlphaFormat() == afIgnored) {
    SetTransparentColor(trns->GetRGBColor());
    SetTransparent(true);
  }
}

void TPNGImage::InsertBeforeData(TChunkClass chunkClass) {
  int32_t index = FChunkList->IndexOfClass(TChunkIDAT::Class());
  if (index < 0) index = FChunkList->IndexOfClass(TChunkIEND::Class());
  if (index < 0) index = FChunkList->GetCount();
  FChunkList->InsertClass(index, chunkClass);
}

void TPNGImage::SaveToStream(TStream& stream) {
  CheckNotEmptyForSave(*this);
  stream.WriteBuffer(kSignature, 8);
  TChunkList& list = *FChunkList;
  // An empty list gets its chunks below; the picture itself stays.
  int32_t header = list.IndexOfClass(TChunkIHDR::Class());
  if (header < 0) {
    list.InsertClass(0, TChunkIHDR::Class());
  } else if (header > 0) {
    list.Move(header, 0);
  }
  if (list.IndexOfClass(TChunkIEND::Class()) < 0) list.AddClass(TChunkIEND::Class());
  if (list.IndexOfClass(TChunkIDAT::Class()) < 0) InsertBeforeData(TChunkIDAT::Class());
  // PLTE and tRNS must come before the image data.
  int bits = BitsPerPixel(PixelFormat());
  if ((bits == 1 || bits == 4 || bits == 8) && !list.Find<TChunkPLTE>())
    InsertBeforeData(TChunkPLTE::Class());
  if (Transparent()) {
    if (!list.Find<TChunkTRNS>()) InsertBeforeData(TChunkTRNS::Class());
    // One tRNS per file.
    for (int32_t i = list.GetCount() - 1; i > list.IndexOfClass(TChunkTRNS::Class()); --i)
      if (list.GetItem(i).GetClass() == TChunkTRNS::Class()) list.Remove(list.GetItem(i));
  } else {
    while (TChunkTRNS* trns = list.Find<TChunkTRNS>()) list.Remove(*trns);
  }
  // Unknown chunks that are not safe to copy depend on the image layout: they go only
  // into a file of the layout they were read with.
  auto& ihdr = static_cast<TChunkIHDR&>(list.GetItem(0));
  bool palette = bits == 1 || bits == 4 || bits == 8;
  int colorType = palette ? 3 : AlphaFormat() != afIgnored ? 6 : 2;
  bool sameLayout = ihdr.GetValue(1) == colorType && ihdr.GetValue(0) == (palette ? bits : 8);
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    TChunk& chunk = list.GetItem(i);
    bool unsafeUnknown = chunk.GetClass() == TChunk::Class() &&
                         std::isupper(static_cast<unsigned char>(chunk.ChunkType()[3]));
    if (!unsafeUnknown || sameLayout) chunk.SaveToStream(stream);
  }
}

void TPNGImage::Progress(uint8_t percent, const TRect& rect) {
  if (OnProgress) OnProgress(this, psRunning, percent, true, rect, "Drawing...");
}

namespace {

const TFormatRegistration<TPNGImage> gRegistration("png", "Portable Network Graphics", "TPNGImage");

}  // namespace

}  // namespace trel
