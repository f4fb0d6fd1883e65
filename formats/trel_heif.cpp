// HEIC reading and writing through libheif.
#include <trel/formats/trel_heif.h>

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <trel/core/trel_alpha.h>
#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_codec_data_internal.h>
#include <trel/formats/trel_heif_boxes_internal.h>
#include <trel/formats/trel_metadata.h>
#include <trel/platform/buffers.h>
#include <trel/platform/picture.h>
#include <trel/platform/threads.h>

namespace trel {

// Reads and writes HEIC pictures by passing whole files in memory to and from libheif. Loading
// goes through OpenHEIF, which parses and checks the file before a pixel is decoded, then
// DecodePicture and ReadMetadata; DecodeHEIF turns the expected failures into one report and a
// false result. The public loaders decode into a scratch bitmap and hand it over only on success.
// Saving runs the other way: RGBPicture copies the rows, Encode builds the file's bytes, and
// SaveHEIF writes them out. The module shares per-thread quality and the global metadata records
// ProcessedImgMetadata and SaveImgMetadata with its callers.
thread_local int32_t defHEIFQuality = 90;

namespace {

// Raised inside the codec for data libheif refuses; the reason is said after "Invalid
// HEIF file: ".
struct EHEIFData {
  std::string FReason;
};

using TContext = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using THandle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using TImage = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
using TEncoder = std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)>;
using TDecodingOptions =
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)>;

// The library loads its codecs once per process; it counts the calls, so a program of its
// own that uses libheif too is not disturbed.
void InitLibrary() {
  // A function-local static is initialised once even when several threads arrive together, so each
  // entry point can call this freely. The returned value only gives the static something to hold.
  static const bool ready = [] {
    heif_init(nullptr);
    return true;
  }();
  (void)ready;
}

// Falls back to the number when libheif supplies no text, so code 5 without a message reads "error
// 5".
std::string Message(const heif_error& error) {
  return error.message && error.message[0] ? error.message : "error " + std::to_string(error.code);
}

// For the reading side: the exception stays inside this module, where DecodeHEIF and ReadHEIFInfo
// catch it.
void CheckData(const heif_error& error) {
  if (error.code != heif_error_Ok) throw EHEIFData{Message(error)};
}

// For the saving side: unlike CheckData's, this exception reaches the caller of SaveHEIF. The step
// names the stage, as in "HEIC encoding failed: quality: ...".
void CheckEncoding(const heif_error& error, const char* step) {
  if (error.code != heif_error_Ok)
    throw EGraphicFormat(std::string("HEIC encoding failed: ") + step + ": " + Message(error));
}

// The file as libheif reads it, with its primary picture found and its cost checked.
struct THEIFFile {
  std::vector<uint8_t> Data;  // libheif reads it in place, so it lives as long as Context
  TContext Context{nullptr, heif_context_free};
  // Members are destroyed in reverse order, so the handle goes first, then the context, then the
  // bytes the context reads. Keep this declaration order.
  THandle Primary{nullptr, heif_image_handle_release};

  int32_t Width() const { return heif_image_handle_get_width(Primary.get()); }
  int32_t Height() const { return heif_image_handle_get_height(Primary.get()); }
  // Both DecodePicture and ReadHEIFInfo ask this, so the announced pixel format and the decoded
  // one follow the same rule.
  bool LoadsAlpha() const {
    return LoadAlphaChannel && heif_image_handle_has_alpha_channel(Primary.get());
  }
};

std::unique_ptr<THEIFFile> OpenHEIF(TStream& stream) {
  InitLibrary();
  auto file = std::make_unique<THEIFFile>();
  file->Data = ReadStreamData(stream);
  if (!IsHEIF(file->Data.data(), file->Data.size())) throw EHEIFData{"no HEIF file type box"};
  file->Context.reset(heif_context_alloc());
  if (!file->Context) throw EHEIFData{"out of memory"};
  // The limits are set before the file is read into the context. The setter takes an int, hence
  // the cap: a pixel limit of 3,000,000,000 is passed as 2,147,483,647. A side can't exceed the
  // pixel count of its picture, so this refuses nothing that the pixel limit would allow.
  heif_context* context = file->Context.get();
  // libheif's limit is on each side of each picture and tile; the pixel count is ours.
  heif_context_set_maximum_image_size_limit(
      context, static_cast<int>(std::min<int64_t>(MaxBitmapPixels(), INT_MAX)));
  heif_context_set_max_decoding_threads(context, std::max(1, ActiveThreadCount()));
  CheckData(heif_context_read_from_memory_without_copy(context, file->Data.data(),
                                                       file->Data.size(), nullptr));
  heif_image_handle* primary = nullptr;
  CheckData(heif_context_get_primary_image_handle(context, &primary));
  // The handle gets its owner before the size checks below, which can throw.
  file->Primary.reset(primary);
  // A picture without a size (a grid missing its own) is not the one its tiles make.
  if (file->Width() <= 0 || file->Height() <= 0) throw EHEIFData{"the picture has no size"};
  // Covers the tiles and derived canvases as well as the final size, and must come before decoding
  // to spare its cost. It throws EInvalidGraphic, not EHEIFData, so its message reaches the report
  // without the "Invalid HEIF file: " prefix.
  heifboxes::CheckDecodingCost(file->Width(), file->Height(), file->Data);
  return file;
}

// libheif's interleaved R, G, B (and A) rows as the bitmap's B, G, R (and A).
void CopyRows(const uint8_t* plane, int stride, int channels, TBitmap& decoded) {
  for (int32_t y = 0; y < decoded.Height(); ++y) {
    // Rows are stride bytes apart, which may be more than width times channels. The product is
    // taken in 64 bits: row 20,000 at a stride of 160,000 starts at byte 3,200,000,000, beyond a
    // 32-bit int.
    const uint8_t* in = plane + int64_t{y} * stride;
    uint8_t* out = decoded.ScanLine(y);
    for (int32_t x = 0; x < decoded.Width(); ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (channels == 4) out[3] = in[3];
    }
  }
}

// The primary picture with its transformations applied, reduced to 8 bits.
void DecodePicture(const THEIFFile& file, TBitmap& decoded) {
  const bool alpha = file.LoadsAlpha();
  TDecodingOptions options(heif_decoding_options_alloc(), heif_decoding_options_free);
  if (!options) throw EHEIFData{"out of memory"};
  options->convert_hdr_to_8bit = 1;
  heif_image* raw = nullptr;
  CheckData(heif_decode_image(file.Primary.get(), &raw, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get()));
  // Owns the decoded picture from here on, so the throws below release it; plane points into it
  // and is valid only while it lives.
  const TImage image(raw, heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  const int32_t width = heif_image_get_width(raw, heif_channel_interleaved);
  const int32_t height = heif_image_get_height(raw, heif_channel_interleaved);
  // CopyRows relies on one byte per channel and a real plane, so anything else is refused here.
  if (!plane || width <= 0 || height <= 0 ||
      heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) != 8)
    throw EHEIFData{"the decoder gave no 8-bit picture"};
  // OpenHEIF checked the size the headers give; this checks the size the decoder really delivered,
  // before memory is taken for it.
  CheckBitmapPixels(width, height);
  const TPixelFormat format = alpha ? pf32bit : pf24bit;
  decoded.Adopt(width, height, format, HPALETTE(),
                ZeroImageBuffer(static_cast<size_t>(BytesPerRow(width, format) * height)));
  CopyRows(plane, stride, alpha ? 4 : 3, decoded);
  if (!alpha) return;
  const bool premultiplied = heif_image_handle_is_premultiplied_alpha(file.Primary.get());
  // The bitmap is marked with the kind of alpha the file declares before UnpremultiplyAlpha is
  // called on it; that call is made for straight alpha too.
  decoded.SetAlphaFormat(premultiplied ? afPremultiplied : afDefined);
  UnpremultiplyAlpha(decoded);
}

// The first metadata block of type (and content type, when given), or none.
std::vector<uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type,
                                   const char* contentType) {
  const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
  std::vector<heif_item_id> ids(static_cast<size_t>(std::max(0, count)));
  // Only the IDs actually listed are visited, which may be fewer than the count asked for above.
  const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(),
                                                                      static_cast<int>(ids.size()));
  for (int i = 0; i < listed; ++i) {
    const char* content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
    // A null contentType accepts every block of the type. When one is given, a block that has no
    // content type at all is passed over too.
    if (contentType && (!content || std::strcmp(content, contentType) != 0)) continue;
    std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, ids[i]));
    // A block that can't be read doesn't end the search; the next matching one is tried.
    if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code == heif_error_Ok)
      return block;
  }
  return {};
}

std::vector<uint8_t> ICCProfile(const heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  // Only these two types carry raw ICC bytes. A picture whose colours are described in another way
  // gives an empty profile, as does a failed read, and the load still succeeds.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle));
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
    return {};
  return profile;
}

TImageMetadata ReadMetadata(const heif_image_handle* handle) {
  TImageMetadata metadata;
  metadata.ICCProfile = ICCProfile(handle);
  const std::vector<uint8_t> exif = MetadataBlock(handle, "Exif", nullptr);
  // Drops whatever precedes the TIFF header. With a 4-byte offset field and "Exif\0\0" in front,
  // the header is found at byte 10 and the result starts there; if none starts within bytes 0 to
  // 16, the EXIF is empty.
  metadata.Exif = heifboxes::ExifFromTIFFHeader(exif.data(), exif.size());
  metadata.XMP = MetadataBlock(handle, "mime", "application/rdf+xml");
  return metadata;
}

// Decodes from the stream's position; false after reporting why not.
bool DecodeHEIF(TStream& stream, TBitmap& decoded) {
  std::string error;
  try {
    const std::unique_ptr<THEIFFile> file = OpenHEIF(stream);
    DecodePicture(*file, decoded);
    // Comes last, so a failed load leaves the previous ProcessedImgMetadata in place.
    ProcessedImgMetadata = ReadMetadata(file->Primary.get());
    return true;
  } catch (const EHEIFData& e) {
    error = "Invalid HEIF file: " + e.FReason;
  } catch (const EReadError&) {
    error = "Invalid HEIF file: the data ends early";
  } catch (const EInvalidGraphic& e) {  // the pixel limit or the floor of stored bytes
    error = e.Message();
  }
  // Reported after the try block, when the file, its context and its handle have already been
  // released.
  TRELReportError(error);
  return false;
}

// The bitmap's rows (EncoderRows) as libheif's interleaved R, G, B (and A) picture, with
// the profile to embed.
TImage RGBPicture(const TBitmap& rows) {
  // Any format but pf32bit is read as three bytes a pixel, so the rows must come from EncoderRows
  // rather than straight from a caller's bitmap.
  const bool alpha = rows.PixelFormat() == pf32bit;
  const int channels = alpha ? 4 : 3;
  heif_image* raw = nullptr;
  CheckEncoding(
      heif_image_create(rows.Width(), rows.Height(), heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw),
      "picture");
  TImage image(raw, heif_image_release);
  CheckEncoding(heif_image_add_plane(raw, heif_channel_interleaved, rows.Width(), rows.Height(), 8),
                "picture");
  int stride = 0;
  // libheif chooses the stride when it adds the plane, so it has to be asked for rather than
  // computed from the width.
  uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
  for (int32_t y = 0; y < rows.Height(); ++y) {
    const uint8_t* in = rows.ScanLine(y);
    uint8_t* out = plane + int64_t{y} * stride;
    for (int32_t x = 0; x < rows.Width(); ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) out[3] = in[3];
    }
  }
  const std::vector<uint8_t>& icc = SaveImgMetadata.ICCProfile;
  if (!icc.empty())
    CheckEncoding(heif_image_set_raw_color_profile(raw, "prof", icc.data(), icc.size()), "profile");
  return image;
}

// libheif's write callback, with Encode's vector as userdata. Running out of memory is returned as
// an error because an exception must not pass through the library's C interface; CheckEncoding
// then raises it as "HEIC encoding failed: writing: out of memory".
heif_error AppendToVector(heif_context*, const void* data, size_t size, void* userdata) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(userdata);
  const auto* first = static_cast<const uint8_t*>(data);
  try {
    bytes->insert(bytes->end(), first, first + size);
  } catch (const std::bad_alloc&) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The encoded picture with SaveImgMetadata's EXIF and XMP, as the bytes of a file.
std::vector<uint8_t> Encode(const heif_image& image) {
  TContext context(heif_context_alloc(), heif_context_free);
  if (!context) throw EGraphicFormat("HEIC encoding failed: out of memory");
  heif_encoder* rawEncoder = nullptr;
  CheckEncoding(
      heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder),
      "encoder");
  // Declared after the context, so the encoder is released before it.
  const TEncoder encoder(rawEncoder, heif_encoder_release);
  CheckEncoding(heif_encoder_set_lossy_quality(rawEncoder, TrimInt(1, 100, defHEIFQuality)),
                "quality");
  heif_image_handle* rawHandle = nullptr;
  // Encoding comes before the metadata because EXIF and XMP are attached to the handle it returns.
  CheckEncoding(heif_context_encode_image(context.get(), &image, rawEncoder, nullptr, &rawHandle),
                "encoder");
  const THandle handle(rawHandle, heif_image_handle_release);
  const TImageMetadata& metadata = SaveImgMetadata;
  if (!metadata.Exif.empty())
    CheckEncoding(heif_context_add_exif_metadata(context.get(), rawHandle, metadata.Exif.data(),
                                                 static_cast<int>(metadata.Exif.size())),
                  "EXIF");
  if (!metadata.XMP.empty())
    CheckEncoding(heif_context_add_XMP_metadata(context.get(), rawHandle, metadata.XMP.data(),
                                                static_cast<int>(metadata.XMP.size())),
                  "XMP");
  std::vector<uint8_t> bytes;
  heif_writer writer{1, AppendToVector};
  CheckEncoding(heif_context_write(context.get(), &writer, &bytes), "writing");
  return bytes;
}

}  // namespace

bool IsHEIF(const uint8_t* head, size_t size) {
  // ReaderOf looks for AVIF brands first, so a file listing both "mif1" and "avif" gives false
  // here, while "mif1" alone gives true.
  return heifboxes::ReaderOf(head, size) == heifboxes::TReader::LibHEIF;
}

void LoadHEIF(TBitmap& bitmap, TStream& stream, const TLoadOptions&) {
  stream.SetPosition(0);
  TBitmap decoded;
  if (DecodeHEIF(stream, decoded)) DeliverDecoded(bitmap, decoded);
}

bool ReadHEIFInfo(TStream& stream, TImageInfo& info) {
  // Opens the file exactly as a load does but decodes no pixels. Failures are not reported, and
  // info is set only on success. EHEIFData needs its own handler since it doesn't derive from
  // Exception.
  try {
    stream.SetPosition(0);
    const std::unique_ptr<THEIFFile> file = OpenHEIF(stream);
    info = {file->Width(), file->Height(), file->LoadsAlpha() ? pf32bit : pf24bit};
    return true;
  } catch (const EHEIFData&) {
  } catch (const Exception&) {  // a short read, the pixel limit, the floor of stored bytes
  }
  return false;
}

bool CanSaveHEIF() {
  // The library has to be initialised before it is asked which encoders it has.
  InitLibrary();
  return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

void SaveHEIF(TBitmap& bitmap, TStream& stream) {
  CheckNotEmptyForSave(bitmap);
  if (!CanSaveHEIF())
    throw EGraphicFormat("HEIC encoding failed: this libheif has no HEVC encoder");
  // Gives EncoderRows a place for converted rows, so it must outlive the RGBPicture call, which
  // copies the pixels.
  TBitmap scratch;
  const TImage image = RGBPicture(EncoderRows(bitmap, scratch));
  // The file is complete in memory before the stream is touched, so a failed encoding writes
  // nothing.
  const std::vector<uint8_t> bytes = Encode(*image);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void THEIFImage::LoadFromStream(TStream& stream) {
  // Unlike LoadHEIF, this doesn't rewind, so a picture can be read from the middle of a stream.
  TBitmap decoded;
  if (DecodeHEIF(stream, decoded)) TakeOver(decoded);
}

void THEIFImage::SaveToStream(TStream& stream) {
  SaveHEIF(*this, stream);
}

namespace {

// Both extensions lead to the same class; the registrations are made when these constants are
// constructed.
const TFormatRegistration<THEIFImage> gHEICRegistration("heic", "HEIF images", "THEIFImage");
const TFormatRegistration<THEIFImage> gHEIFRegistration("heif", "HEIF images", "THEIFImage");

}  // namespace

}  // namespace trel
