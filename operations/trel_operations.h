// The table of the library's operations: for each its name, its typed parameters with
// ranges and defaults, what it needs of its input, and the work it does on a bitmap. The
// command-line tool, the Python module and the demo read their names, checks, help texts
// and defaults from here, so that adding an operation is adding an entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>
#include "operations/trel_operation_values.h"

namespace trel::ops {

/// Work for one bitmap: source into destination. The source may be changed (converted to
/// 24 bits, used as scratch): callers that keep it hand in a copy.
using TRun = std::function<void(TBitmap& source, TBitmap& destination, const TProgressProc&)>;

/// What an operation needs of its input.
enum class TInputNeed {
  AnyFormat,  ///< any pixel format, taken as it is
  TrueColor,  ///< 24-bit pixels: other formats are converted first
};

/// How an operation treats the alpha of a picture that has it.
enum class TAlphaUse {
  Own,    ///< the operation's own code keeps (or drops) the alpha
  Kept,   ///< only the colour changes: the alpha is put back as it was
  Moved,  ///< pixels change places: the alpha plane takes the same operation
};

/// The work prepared from checked values, and what it does to the alpha.
struct TPrepared {
  TRun Run{};                        ///< the work on one bitmap
  TAlphaUse Alpha = TAlphaUse::Own;  ///< see TAlphaUse
};

/// One entry of the table.
struct TOperation {
  std::string Name{};                        ///< the tool's command and the Python function
  std::string Summary{};                     ///< one line for command lists
  std::string Details{};                     ///< further help, may be empty
  std::vector<TParameter> Parameters{};      ///< positional ones first, in their order
  TInputNeed Input = TInputNeed::AnyFormat;  ///< see TInputNeed
  bool ReportsProgress = false;              ///< the work calls its progress callback
  /// Checks what one parameter cannot check alone (EArgument) and prepares the work once,
  /// so that a batch refuses bad values (or a bad filter file) before any file.
  std::function<TPrepared(const TValues&)> Prepare{};
};

/// Every operation, in the order of the tool's help.
const std::vector<TOperation>& Operations();

/// The operation of that name, or nullptr.
const TOperation* FindOperation(const std::string& name);

/// The parameter of that name of the operation of that name; std::logic_error when the
/// table has none, which is a fault of the caller.
const TParameter& ParameterOf(const std::string& operation, const std::string& name);

/// The values of an operation's parameters from their texts (name, text; a flag's text is
/// ignored), each parsed and range-checked, defaults filled in, required ones and
/// parameters that go with one choice only checked. EArgument on the first fault.
TValues ParseValues(const TOperation& operation,
                    const std::vector<std::pair<std::string, std::string>>& given);

/// The work of operation for values, with its input converted as it needs and the alpha
/// of a picture that has it treated as the operation says. EArgument as Prepare raises.
TRun Prepare(const TOperation& operation, const TValues& values);

/// The names of the filter operation's presets, the multipass ones marked " (Multipass)".
std::vector<std::string> PresetFilterNames();

/// The synopsis of operation: "IN OUT WxH [--kernel spline|bell] [--support S]".
std::string Synopsis(const TOperation& operation);

/// The README's block of every operation: its synopsis, its summary and its defaults.
std::string SynopsisBlock();

}  // namespace trel::ops
