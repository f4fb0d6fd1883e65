// Runtime services of the platform: exceptions, number and string conversions,
// rounding, the pseudo-random generator and file-name helpers.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <trel/export.h>

TREL_API_BEGIN
namespace trel {

// Root of every exception the library and the platform layer throw.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

#define TREL_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {               \
   public:                                 \
    using Base::Base;                      \
  };

TREL_DECLARE_EXCEPTION(EConvertError, Exception)
TREL_DECLARE_EXCEPTION(EInOutError, Exception)
TREL_DECLARE_EXCEPTION(EStreamError, Exception)
TREL_DECLARE_EXCEPTION(EFOpenError, EStreamError)
TREL_DECLARE_EXCEPTION(EFCreateError, EStreamError)
TREL_DECLARE_EXCEPTION(EReadError, EStreamError)
TREL_DECLARE_EXCEPTION(EWriteError, EStreamError)
TREL_DECLARE_EXCEPTION(EListError, Exception)
TREL_DECLARE_EXCEPTION(EInvalidGraphic, Exception)
TREL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception)
TREL_DECLARE_EXCEPTION(EOutOfResources, Exception)
TREL_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// Character used between the integer and fractional digits by StrToFloat and
// FloatToStr. Process-wide; '.' at start.
extern char DecimalSeparator;

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (up to FFFFFFFF, taken
// as the bits of the integer); no blanks around the number.
int32_t StrToInt(const std::string& s);  // EConvertError "'s' is not a valid integer value"
int32_t StrToIntDef(const std::string& s, int32_t fallback);
bool TryStrToInt(const std::string& s, int32_t& value);
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);
// Accepts leading/trailing blanks and an exponent; the separator must be DecimalSeparator.
double StrToFloat(const std::string& s);  // EConvertError "'s' is not a valid floating point value"
bool TryStrToFloat(const std::string& s, double& value);
// Shortest form with up to 15 significant digits; exponent form ("1.5E20", "1E-5") below
// 1e-4 and from 1e15 on; "NAN", "INF", "-INF" for the special values.
std::string FloatToStr(double value);
std::string Trim(const std::string& s);
std::string LowerCase(const std::string& s);  // ASCII letters only
std::string UpperCase(const std::string& s);

// Round half to even. Values outside the 64-bit range saturate; NaN gives 0.
int64_t Round(double x);
// Cut toward zero, saturating like Round.
int64_t Trunc(double x);

// The pseudo-random generator: state = state * 134775813 + 1 (mod 2^32) before every draw.
extern uint32_t RandSeed;
// A value in 0..range-1 (0 when range is 0): (range * state) div 2^32. A negative range
// gives the floor of the same product, a value in range..0.
int32_t Random(int32_t range);
// A double in [0, 1).
double RandomFloat();

// File names. Extensions include the dot; the last one counts.
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);
std::string ExtractFileExt(const std::string& name);
std::string ExtractFileName(const std::string& name);
std::string ExtractFilePath(const std::string& name);  // with the trailing '/'
std::string ChangeFileExt(const std::string& name, const std::string& ext);
int64_t FileSizeOf(const std::string& name);  // -1 when it cannot be read

constexpr char PathDelim = '/';

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

}  // namespace trel
TREL_API_END
