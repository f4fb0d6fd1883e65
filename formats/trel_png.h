/// @file
/// Portable Network Graphics: the file as a list of chunk objects, and TPNGImage, a
/// bitmap that loads and saves itself through such a list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <trel/export.h>
#include <trel/formats/PNGZLIB.h>
#include <trel/platform/classes.h>
#include <trel/platform/graphics.h>
#include <trel/platform/jpeg.h>  // TProgressStage, TProgressEvent
#include <trel/platform/sysutils.h>

TREL_API_BEGIN
namespace trel {

/// Every PNG error. The message is the framed text of PNGErrorMessage.
TREL_DECLARE_EXCEPTION(EPNGImageException, Exception)

/// "Portable Network Graphics format handler error", an empty line, then text.
std::string PNGErrorMessage(const std::string& text);
/// Throws EPNGImageException with PNGErrorMessage(text).
[[noreturn]] void RaisePNGError(const std::string& text);

/// @name Texts of the PNG errors
/// The specific texts of the PNG errors, as RaisePNGError frames them.
///@{
/// The file does not begin with the PNG signature.
inline constexpr char PNG_ERROR_INVALID_HEADER[] =
    "Invalid Portable Graphics Network image, it has an invalid file header.";
/// TChunkList::GetItem outside the list.
inline constexpr char PNG_ERROR_INVALID_CHUNK_INDEX[] =
    "The chunk index especified is out of the range.";
/// TChunkClasses::GetItem outside the registry.
inline constexpr char PNG_ERROR_INVALID_CHUNK_CLASS_INDEX[] =
    "The chunk class index especified is  out of range.";
/// A chunk whose CRC does not match its type and data.
inline constexpr char PNG_ERROR_CHUNK_INVALID_CRC[] =
    "Can't read the PNG image, it has corrupted data. ";
/// The first chunk is not the header.
inline constexpr char PNG_ERROR_IHDR_NOT_FIRST[] =
    "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first "
    "chunk.";
/// The file has no image data.
inline constexpr char PNG_ERROR_NO_IDAT[] =
    "The current image being loaded has no data and could not be loaded.";
/// A palette that is not 1 to 256 whole entries.
inline constexpr char PNG_ERROR_INVALID_PLTE[] =
    "The current image being loaded has an invalid palette!";
/// A colour type PNG does not define.
inline constexpr char PNG_ERROR_INVALID_COLOR_TYPE[] =
    "Could not read the image because it has an unknown color type.";
/// A row filter type above 4, or a filter method other than 0.
inline constexpr char PNG_ERROR_INVALID_FILTER_TYPE[] =
    "The image could not be loaded because it uses an unknown set of filter types.";
/// An interlace method other than 0 and 1.
inline constexpr char PNG_ERROR_INVALID_INTERLACE[] = "The image has an unknown interlace method.";
/// A critical chunk (upper-case first letter) the decoder does not know.
inline constexpr char PNG_ERROR_UNKOWN_CRITICAL_CHUNK[] =
    "The currently being loaded image contains critical(s) chunk(s) not reconized by the "
    "decoder.";
/// A palette image without a PLTE chunk.
inline constexpr char PNG_ERROR_NO_PALETTE[] =
    "The current image requeries a palette but it is not avaliable.";
/// TChunkTRNS::GetRGBColor of an image that is not RGB.
inline constexpr char PNG_INVALID_COLOR_TYPE[] =
    "Can not get transparency information because the current image color type is not RGB "
    "(value 3)";
/// TChunkList::Remove of a chunk of another list.
inline constexpr char CHUNK_NOT_CHILD[] =
    "The especified chunk is not inside the chunk list containing the method being used. The "
    "funcion could not be completed.";
/// TChunkTIME::GetDateTime of fields that are no date and time.
inline constexpr char TIME_CORRUPTED[] =
    "Could not get informations on the tIME chunk because it is corrupted.";
///@}
/// @name Texts of the checks a hostile file meets
///@{
/// A header of the wrong size, or a width or height beyond 2^31 - 1.
inline constexpr char PNG_ERROR_INVALID_IHDR[] =
    "The IHDR chunk of the image is corrupted or gives an invalid image size.";
/// A bit depth the colour type does not allow.
inline constexpr char PNG_ERROR_INVALID_BIT_DEPTH[] =
    "Could not read the image because its bit depth is not valid for its color type.";
/// The file ends inside a chunk.
inline constexpr char PNG_ERROR_TRUNCATED[] =
    "The image file ends before the data its chunks announce.";
/// The image data inflates to fewer bytes than the rows need.
inline constexpr char PNG_ERROR_DATA_TOO_SHORT[] =
    "The image data is shorter than the image header requires.";
/// A tRNS chunk too short for its colour.
inline constexpr char PNG_ERROR_INVALID_TRNS[] =
    "The transparency information of the image is corrupted.";
/// A compressed text that inflates beyond the limit of a text.
inline constexpr char PNG_ERROR_TEXT_TOO_LARGE[] =
    "The compressed text of the image is too large to be read.";
///@}

class TChunk;
class TChunkList;
class TPNGImage;
class TChunkIHDR;
class TChunkGAMA;

/// A chunk class: its name and its constructor for a list.
struct TChunkClassInfo {
  const char* Name;                                     ///< the class's name ("TChunkIHDR")
  std::unique_ptr<TChunk> (*Create)(TChunkList& list);  ///< makes a chunk of the class
};
/// A chunk class, as Class() of each chunk class gives it; compared by address.
using TChunkClass = const TChunkClassInfo*;

/// The chunk's type, four ASCII letters.
using TChunkType = std::string;

/// Declares, in the chunk class Name, its static Class() and GetClass() giving it.
#define TREL_PNG_CHUNK_CLASS(Name)        \
 public:                                  \
  static TChunkClass Class();             \
  TChunkClass GetClass() const override { \
    return Class();                       \
  }

/// A chunk: its owning list, its data and its type.
class TChunk {
 public:
  /// An empty chunk (type of four zero bytes) belonging to list; the list does not hold it
  /// until it is added.
  explicit TChunk(TChunkList& list);
  virtual ~TChunk();
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  /// A chunk of the class for the list, typed as the registry maps the class (if it does).
  static std::unique_ptr<TChunk> Construct(TChunkClass chunkClass, TChunkList& list);
  /// The class of plain chunks (those of a type without a class of its own).
  static TChunkClass Class();
  /// The chunk's class, the Class() of the most derived chunk class.
  virtual TChunkClass GetClass() const { return Class(); }

  /// Acts on the image after loading; the base does nothing.
  virtual void DoAction();
  /// Copies the other chunk's data and type.
  virtual void Assign(const TChunk& source);
  /// Writes length, type, data and CRC; safe-to-copy types (lower-case fourth letter)
  /// are not written.
  virtual void SaveToStream(TStream& stream);

  /// The chunk's index in its list, -1 when it is not in it.
  int32_t GetIndex() const;
  /// Size of the chunk's data in bytes.
  int64_t GetSize() const;
  /// The list's chunk 0 when it is a header, else null.
  TChunkIHDR* GetIHDR() const;
  /// The list's first gAMA chunk, or null.
  TChunkGAMA* GetGAMA() const;
  /// The image the list belongs to.
  TPNGImage& GetBitmap() const;
  /// The list the chunk belongs to.
  TChunkList& Owner() const { return *FList; }

  /// The chunk's type, four characters.
  const TChunkType& ChunkType() const { return FType; }
  /// Kept to four characters (cut, or padded with zeros).
  void SetChunkType(const std::string& type);
  /// The chunk's data (without length, type and CRC).
  TMemoryStream& Data() { return FData; }
  /// Read-only Data.
  const TMemoryStream& Data() const { return FData; }

 protected:
  /// Writes the chunk whatever its type.
  void WriteChunk(TStream& stream);

 private:
  TChunkList* FList;
  TMemoryStream FData;
  TChunkType FType = std::string(4, '\0');
};

/// One entry of TChunkClasses.
struct TChunkClassEntry {
  TChunkType Type;              ///< the chunk type
  TChunkClass Class = nullptr;  ///< the class reading it
};

/// The registry of chunk classes by type.
class TChunkClasses {
 public:
  /// Appends an entry mapping type to chunkClass; look-ups find the first entry of a type.
  void Add(const std::string& type, TChunkClass chunkClass);
  /// Exact comparison of the four characters; -1 when absent.
  int32_t IndexOfType(const std::string& type) const;
  /// Index of the first entry of the class; -1 when absent.
  int32_t IndexOfClass(TChunkClass chunkClass) const;
  /// EPNGImageException PNG_ERROR_INVALID_CHUNK_CLASS_INDEX outside 0..count - 1.
  TChunkClassEntry GetItem(int32_t index) const;
  /// Number of entries.
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }

 private:
  std::vector<TChunkClassEntry> FItems;
};

/// The process's registry: IEND, IHDR, gAMA, IDAT, PLTE, tEXt, tRNS, tIME at start. It is
/// shared by every thread: register classes before other threads load PNG files.
TChunkClasses& ChunkClasses();

/// The ordered chunks of an image.
class TChunkList {
 public:
  /// An empty list of owner's chunks.
  explicit TChunkList(TPNGImage& owner) : FOwner(owner) {}
  ~TChunkList();
  TChunkList(const TChunkList&) = delete;
  TChunkList& operator=(const TChunkList&) = delete;

  /// Number of chunks.
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  /// EPNGImageException PNG_ERROR_INVALID_CHUNK_INDEX outside 0..count - 1.
  TChunk& GetItem(int32_t index) const;
  /// Appends chunk, which the list now owns.
  TChunk& AddItem(std::unique_ptr<TChunk> chunk);
  /// Appends a new chunk of the class.
  TChunk& AddClass(TChunkClass chunkClass);
  /// Inserts a new chunk of the class at index (0..count).
  TChunk& InsertClass(int32_t index, TChunkClass chunkClass);
  /// Reads one chunk. A second IDAT is appended to the first, which is returned.
  TChunk& AddStream(TStream& stream);
  /// Destroys the chunk; CHUNK_NOT_CHILD when it is not in this list.
  void Remove(TChunk& chunk);
  /// Moves the chunk at currentIndex to newIndex (EPNGImageException outside the list).
  void Move(int32_t currentIndex, int32_t newIndex);
  /// Index of the first chunk of exactly the class, -1 when none.
  int32_t IndexOfClass(TChunkClass chunkClass) const;
  /// Index of chunk, -1 when it is not in the list.
  int32_t IndexOfChunk(const TChunk* chunk) const;
  /// Destroys every chunk.
  void Clear();
  /// The image the list belongs to.
  TPNGImage& Owner() const { return FOwner; }

  /// The first chunk of exactly class T, or null.
  template <class T>
  T* Find() const {
    int32_t i = IndexOfClass(T::Class());
    return i < 0 ? nullptr : static_cast<T*>(FItems[i].get());
  }

 private:
  TPNGImage& FOwner;
  std::vector<std::unique_ptr<TChunk>> FItems;
};

/// Header: width, height (big-endian), bit depth, colour type, compression, filter method
/// and interlace method.
class TChunkIHDR : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkIHDR)
 public:
  /// A header of 13 zero bytes.
  explicit TChunkIHDR(TChunkList& list);
  /// Regenerates the header from the bitmap (converting it to 24 bits unless it has 1,
  /// 4 or 8 bits per pixel; never interlaced, as the encoder writes rows in order), then
  /// writes the chunk.
  void SaveToStream(TStream& stream) override;

  /// The image width stored in the header.
  uint32_t GetWidth() const;
  /// The image height stored in the header.
  uint32_t GetHeight() const;
  /// Store the value and resize the bitmap when it differs from the bitmap's size.
  void SetWidth(uint32_t value);
  /// As SetWidth, for the height.
  void SetHeight(uint32_t value);
  /// 0 bit depth, 1 colour type, 2 compression, 3 filter method, 4 interlace; other
  /// indices read 0 and write nothing.
  uint8_t GetValue(int32_t index) const;
  /// Sets field index of GetValue's numbering.
  void SetValue(int32_t index, uint8_t value);
};

/// Palette: red, green, blue per entry.
class TChunkPLTE : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkPLTE)
 public:
  /// An empty chunk of this class for list.
  using TChunk::TChunk;
  ~TChunkPLTE() override;
  /// A palette of the entries (gAMA-decoded), extended to 16 entries for bit depth 2.
  /// PNG_ERROR_INVALID_PLTE unless the data holds 1 to 256 whole entries.
  HPALETTE GetPalette();
  /// The bitmap's colours (at most 2^depth, gAMA-encoded) for palette bitmaps only.
  void SaveToStream(TStream& stream) override;

 private:
  HPALETTE FPalette;
};

/// Gamma x 100000 (big-endian) with its decode and encode tables.
class TChunkGAMA : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkGAMA)
 public:
  /// A gamma value of 1 (stored as 1, i.e. 0.00001), the tables not yet computed.
  explicit TChunkGAMA(TChunkList& list);
  /// Computes the tables from the value.
  void DoAction() override;
  void Assign(const TChunk& source) override;

  /// Gamma x 100000.
  uint32_t GetValue() const;
  /// Stores gamma x 100000.
  void SetValue(uint32_t value);
  /// The tables of the last DoAction (computed on first use when none ran).
  const std::array<uint8_t, 256>& DecodeTable();
  /// The encoding table, as DecodeTable.
  const std::array<uint8_t, 256>& EncodeTable();

 private:
  std::array<uint8_t, 256> FDecode{};
  std::array<uint8_t, 256> FEncode{};
  bool FTablesReady = false;
};

/// Transparent colour of an RGB image.
class TChunkTRNS : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkTRNS)
 public:
  /// An empty chunk of this class for list.
  using TChunk::TChunk;
  /// PNG_INVALID_COLOR_TYPE unless the header's colour type is 2. Six bytes are three
  /// 16-bit samples (mapped as the pixels of the header's depth), three are red, green and
  /// blue; the colour is gAMA-decoded like the pixels.
  TColor GetRGBColor() const;
  /// The bitmap's transparent colour as three 16-bit samples, for colour type 2 only.
  void SaveToStream(TStream& stream) override;
};

/// Time of the last change: year (big-endian), month, day, hour, minute, second.
class TChunkTIME : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkTIME)
 public:
  explicit TChunkTIME(TChunkList& list);  ///< stores the current time
  /// Stores value's date and time.
  void SetDateTime(TDateTime value);
  /// TIME_CORRUPTED for a size other than 7 or fields that are no date and time (after
  /// a message box with the fields). A year of 0 reads as 2000.
  TDateTime GetDateTime() const;
};

/// Keyword, 0, text, 0.
class TChunkTEXT : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkTEXT)
 public:
  /// A tEXt chunk with an empty keyword and text.
  explicit TChunkTEXT(TChunkList& list);
  /// 0 the keyword, 1 the text; each ends at a zero byte or at the end of the data.
  std::string GetValue(int32_t index) const;
  /// Replaces the keyword (0) or the text (1).
  void SetValue(int32_t index, const std::string& value);
};

/// Keyword, 0, method 0, compressed text.
class TChunkZTXT : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkZTXT)
 public:
  /// A zTXt chunk without data.
  explicit TChunkZTXT(TChunkList& list);
  /// 0 the keyword, 1 the inflated text (EPNGImageException PNG_ERROR_TEXT_TOO_LARGE when
  /// it inflates beyond the limit of a text).
  std::string GetValue(int32_t index) const;
  /// Replaces the keyword (0) or the text (1, compressed).
  void SetValue(int32_t index, const std::string& value);
};

/// The end of the image: no data.
class TChunkIEND : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkIEND)
 public:
  /// An empty chunk of this class for list.
  using TChunk::TChunk;
};

/// The PNG row filters, in the order of their filter-type bytes.
enum TEncodeFilter {
  efNone,     ///< type 0: the row as it is
  efSub,      ///< type 1: minus the pixel to the left
  efUp,       ///< type 2: minus the pixel above
  efAverage,  ///< type 3: minus the mean of left and above
  efPaeth     ///< type 4: minus the Paeth predictor
};

/// A set of TEncodeFilter values the encoder may choose from.
class TEncodeFilterSet {
 public:
  /// The empty set.
  TEncodeFilterSet() = default;
  /// The set of the filters listed.
  TEncodeFilterSet(std::initializer_list<TEncodeFilter> filters) {
    for (TEncodeFilter f : filters) Include(f);
  }
  /// True when f is in the set.
  bool Contains(TEncodeFilter f) const { return (FBits >> f) & 1u; }
  /// Adds f to the set.
  void Include(TEncodeFilter f) { FBits = static_cast<uint8_t>(FBits | (1u << f)); }
  /// Same members.
  bool operator==(const TEncodeFilterSet& other) const { return FBits == other.FBits; }
  bool operator!=(const TEncodeFilterSet& other) const { return !(*this == other); }

 private:
  uint8_t FBits = 0;
};

/// Compressed image data: decoding into the image and encoding from it.
class TChunkIDAT : public TChunk {
  TREL_PNG_CHUNK_CLASS(TChunkIDAT)
 public:
  /// An empty chunk of this class for list.
  using TChunk::TChunk;
  /// Decodes the data into the image (EPNGImageException for bad data, the rows read so
  /// far kept).
  void DoAction() override;
  /// Encodes the image with the image's filters and writes the chunk.
  void SaveToStream(TStream& stream) override;

  /// Row width in bytes for a width (the header's by default) and bytes per pixel for
  /// filtering; PNG_ERROR_INVALID_COLOR_TYPE for an unknown colour type.
  int64_t GetBufferWidth() const;
  /// Row width in bytes of width pixels, as GetBufferWidth().
  int64_t GetBufferWidth(int64_t width) const;
  /// Bytes per pixel for filtering (at least 1).
  int32_t GetOffset() const;
  /// Gives the bitmap the pixel format and palette of the header.
  void SetupPixelFormat();

  /// Undoes filter type on row (rowWidth bytes) against the previous row.
  static void FilterRow(uint8_t filter, uint8_t* row, int64_t rowWidth, int32_t offset,
                        const uint8_t* previous);
  /// Chooses and computes the filter of a row. buffers[f] receives the row filtered with
  /// f for each f of the set but None; buffers[efNone] is the previous row, which gets
  /// the unfiltered row and serves as None's output.
  static TEncodeFilter EncodeFilterRow(const uint8_t* row, std::array<uint8_t*, 5>& buffers,
                                       int32_t offset, int64_t rowWidth, TEncodeFilterSet set);
  /// Writes one unfiltered row of the file (rowWidth bytes) into a bitmap row, through
  /// the gamma table.
  void DecodeNonInterlacedRow(uint8_t* bitmapRow, const uint8_t* rowData, const uint8_t* gammaTable,
                              int64_t rowWidth) const;
  /// Writes one unfiltered row of an Adam7 pass into every columnStep-th pixel of a bitmap
  /// row from columnStart on, through the gamma table.
  void DecodeInterlacedRow(uint8_t* bitmapRow, const uint8_t* rowData, const uint8_t* gammaTable,
                           int32_t pass, int64_t rowWidth, int32_t columnStep,
                           int32_t columnStart) const;
  /// Filters and compresses the image's rows into the chunk's data.
  void EncodeImage();

 private:
  void CheckHeader() const;
  void DecodeImage(TZDecompressionStream& zstream);
  void EncodeRows(const std::function<void(const uint8_t*, size_t)>& sink);
};

/// The size and format a load of the PNG stream (from position 0) gives, from its header
/// chunk alone; false when the header is not one the decoder takes (the pixel limit
/// included).
bool ReadPNGInfo(TStream& stream, TImageInfo& info);

/// A bitmap that keeps its file as a chunk list.
class TPNGImage : public TBitmap {
 public:
  /// An empty image, as Clear makes it.
  TPNGImage();
  ~TPNGImage() override;

  /// A TPNGImage's chunks, filters and interlace flag, then (any graphic) the picture.
  void Assign(const TGraphic& source) override;
  /// Errors raise EPNGImageException (zlib's errors EZDecompressionError); the chunks
  /// and rows read so far stay.
  void LoadFromStream(TStream& stream) override;
  /// Completes the list (IHDR first; PLTE for palette bitmaps and one tRNS for transparent
  /// ones, both before the image data; IDAT; IEND) and writes every chunk. Unknown chunks
  /// that are not safe to copy are written only when the colour type and depth stay.
  void SaveToStream(TStream& stream) override;
  using TBitmap::LoadFromFile;
  using TBitmap::SaveToFile;
  std::string ClassName() const override { return "TPNGImage"; }

  /// An empty image: IHDR (0 x 0, depth 2, colour type 3), IDAT, IEND; no palette.
  void Clear();
  /// The encoder's filters; None is always added.
  void SetFilter(TEncodeFilterSet filters);
  /// The encoder's filters.
  TEncodeFilterSet Filter() const { return FFilter; }
  /// Whether the file read was interlaced (the encoder writes rows in order).
  bool Interlaced() const { return FInterlaced; }
  /// Sets Interlaced.
  void SetInterlaced(bool value) { FInterlaced = value; }
  /// The image's chunks.
  TChunkList& Chunks() { return *FChunkList; }
  /// Read-only Chunks.
  const TChunkList& Chunks() const { return *FChunkList; }

  /// Maps type to the class in the process's registry.
  static void RegisterChunkClass(TChunkClass chunkClass, const std::string& type);

  /// Reports while decoding (stage, per cent, redraw, rectangle, "Drawing...").
  TProgressEvent OnProgress;

 private:
  friend class TChunkIDAT;
  void Progress(uint8_t percent, const TRect& rect);
  /// Inserts a chunk of the class before the first IDAT (or IEND, or at the end).
  void InsertBeforeData(TChunkClass chunkClass);

  std::unique_ptr<TChunkList> FChunkList;
  TEncodeFilterSet FFilter;
  bool FInterlaced = false;
};

}  // namespace trel
TREL_API_END
