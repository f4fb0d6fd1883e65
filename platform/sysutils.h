/// @file
/// Runtime services of the platform: exceptions, number and string conversions,
/// rounding, the pseudo-random generator and file-name helpers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

/// Root of every exception the library and the platform layer throw. Catching it (or
/// std::exception, whose what() gives the same text) catches them all.
class Exception : public std::exception {
 public:
  /// An exception carrying message.
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  /// The message, in English, as the raising function documents it.
  const std::string& Message() const { return FMessage; }
  /// Replaces the message (to add context before rethrowing).
  void SetMessage(std::string message) { FMessage = std::move(message); }
  /// The message as a C string, valid while the exception lives.
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

/// Declares exception class Name derived from Base, with Base's constructors (a message).
#define TREL_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {               \
   public:                                 \
    using Base::Base;                      \
  };

/// A string that is not a number (StrToInt, StrToFloat), or an assignment between graphic
/// classes that cannot be converted (TGraphic::Assign).
TREL_DECLARE_EXCEPTION(EConvertError, Exception)
/// A failed operation of the system on a file or folder.
TREL_DECLARE_EXCEPTION(EInOutError, Exception)
/// The base of the stream errors below.
TREL_DECLARE_EXCEPTION(EStreamError, Exception)
/// A file that cannot be opened, or is not a regular file where one is read.
TREL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
/// A file that cannot be created.
TREL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
/// A read that fell short ("Stream read error") or failed.
TREL_DECLARE_EXCEPTION(EReadError, EStreamError)
/// A write, flush, sync, close or rename that failed, with the file and the system's
/// message where there is a file.
TREL_DECLARE_EXCEPTION(EWriteError, EStreamError)
/// An index outside a list, or an operation the list's state forbids.
TREL_DECLARE_EXCEPTION(EListError, Exception)
/// Picture data the platform's codecs (BMP, JPEG, metafile) cannot read, a picture beyond
/// the pixel limit, or a save of an empty picture.
TREL_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
/// An operation a graphic refuses (a scan line out of range, pfCustom).
TREL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
/// A resource of the system (memory, a handle) that could not be had.
TREL_DECLARE_EXCEPTION(EOutOfResources, Exception)
/// A broken internal assumption.
TREL_DECLARE_EXCEPTION(EAssertionFailed, Exception)

/// Character used between the integer and fractional digits by StrToFloat and
/// FloatToStr. Process-wide; '.' at start.
extern char DecimalSeparator;

/// Decimal with an optional sign, or hexadecimal after "$" or "0x" (up to FFFFFFFF, taken
/// as the bits of the integer); no blanks around the number.
int32_t StrToInt(const std::string& s);  ///< EConvertError "'s' is not a valid integer value"
/// StrToInt, or fallback where StrToInt would raise.
int32_t StrToIntDef(const std::string& s, int32_t fallback);
/// StrToInt into value; false (value untouched) where StrToInt would raise.
bool TryStrToInt(const std::string& s, int32_t& value);
/// Decimal digits with a '-' for negative values.
std::string IntToStr(int64_t value);
/// Upper-case hexadecimal digits, at least digits of them (zeros in front).
std::string IntToHex(uint64_t value, int digits);
/// Accepts leading/trailing blanks and an exponent; the separator must be DecimalSeparator.
/// EConvertError "'s' is not a valid floating point value".
double StrToFloat(const std::string& s);
/// StrToFloat into value; false where StrToFloat would raise.
bool TryStrToFloat(const std::string& s, double& value);
/// Shortest form with up to 15 significant digits; exponent form ("1.5E20", "1E-5") below
/// 1e-4 and from 1e15 on; "NAN", "INF", "-INF" for the special values.
std::string FloatToStr(double value);
/// s without leading and trailing blanks and control characters.
std::string Trim(const std::string& s);
std::string LowerCase(const std::string& s);  ///< ASCII letters only
std::string UpperCase(const std::string& s);  ///< ASCII letters only

/// Round half to even. Values outside the 64-bit range saturate; NaN gives 0.
int64_t Round(double x);
/// Cut toward zero, saturating like Round.
int64_t Trunc(double x);

/// The pseudo-random generator: state = state * 134775813 + 1 (mod 2^32) before every draw.
/// The state is per thread (0 at the start of each), so that effects drawing on it give the
/// same pixels whatever other threads do meanwhile. DecimalSeparator is per process.
extern thread_local uint32_t RandSeed;
/// A value in 0..range-1 (0 when range is 0): (range * state) div 2^32. A negative range
/// gives the floor of the same product, a value in range..0.
int32_t Random(int32_t range);
/// A double in [0, 1).
double RandomFloat();

/// True when name is an existing regular file (links followed).
bool FileExists(const std::string& name);
/// True when name is an existing folder (links followed).
bool DirectoryExists(const std::string& name);
/// The extension of the name's last part with its dot ("" when it has none). Extensions
/// include the dot; the last one counts.
std::string ExtractFileExt(const std::string& name);
/// The part after the last '/'.
std::string ExtractFileName(const std::string& name);
std::string ExtractFilePath(const std::string& name);  ///< with the trailing '/'
/// name with its extension replaced by ext (which brings its own dot), or ext appended.
std::string ChangeFileExt(const std::string& name, const std::string& ext);
int64_t FileSizeOf(const std::string& name);  ///< -1 when it cannot be read

/// The separator of the parts of a file name.
constexpr char PathDelim = '/';

/// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

}  // namespace trel
TREL_API_END
