/*
 * Maps input names to output names and checks a whole batch before any of it is processed.
 * PlanBatch first settles the base folder, then passes each input through OutputFor, keeping a
 * hash of each output instead of its name. Only when hashes meet does it read the inputs again to
 * compare names. The base it finds is stored in the caller's naming, so later OutputFor calls with
 * that naming give the same paths that were checked.
 */
#include "cli/trel_cli_plan.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <trel/platform/sysutils.h>
#include "cli/trel_cli_args.h"
#include "cli/trel_cli_io.h"

namespace trel::cli {

namespace {

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  // A bare name gives "", while "/x.png" gives "/" rather than an empty string.
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its extension replaced by ext (".png"), or kept when ext is "".
std::string WithExtension(const std::string& path, const std::string& ext) {
  if (ext.empty()) return path;
  auto slash = path.find_last_of('/');
  // The extension is looked for in the last component, so a dot in a folder is left alone:
  // "v1.2/cat.jpg" with ".png" becomes "v1.2/cat.png".
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return path.substr(0, path.size() - name.size()) +
         name.substr(0, name.size() - ExtractFileExt(name).size()) + ext;
}

bool IsInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  // The slash test keeps "/ab/x.png" from counting as inside "/a".
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string Below(const std::string& path, const std::string& folder) {
  // Needs a path for which IsInside holds: "/a/b/c.png" below "/a" is cut at index 3, giving
  // "b/c.png". The root is its own slash, so there just one character goes.
  return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

// The longest folder that holds both folder and path's folder.
std::string CommonFolder(std::string folder, const std::string& path) {
  while (folder != "/" && !IsInside(path, folder)) folder = FolderOf(folder);
  return folder;
}

std::string FindBase(TInputList& inputs) {
  std::string base, name;
  inputs.Rewind();
  while (inputs.Next(name)) {
    std::string path = AbsolutePath(name);
    // Starts from the first input's folder and shortens it as needed: "/a/b/x.png" and then
    // "/a/c/y.png" take the base from "/a/b" to "/a".
    base = base.empty() ? FolderOf(path) : CommonFolder(base, path);
  }
  return base.empty() ? "/" : base;
}

// Compares by name the inputs whose output hashes meet; different names that share a hash
// are no clash.
void RefuseTrueClashes(TInputList& inputs, const TOutputNaming& naming,
                       const std::vector<uint64_t>& clashing) {
  std::map<std::string, std::string> seen;
  std::string name;
  inputs.Rewind();
  while (inputs.Next(name)) {
    std::string output = OutputFor(naming, name);
    // The binary search needs clashing in ascending order, which PlanBatch ensures by collecting
    // it from sorted hashes. Skipping the other inputs keeps the map small.
    if (!std::binary_search(clashing.begin(), clashing.end(), std::hash<std::string>{}(output)))
      continue;
    // An input listed twice also ends here, since both entries give the same output.
    auto [previous, fresh] = seen.emplace(output, name);
    if (!fresh)
      throw EUsage("'" + previous->second + "' and '" + name + "' would both write '" + output +
                   "'");
  }
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::string normal = std::filesystem::absolute(path).lexically_normal().string();
  // Normalising "/a/b/" keeps the final slash; it is dropped because IsInside and Below expect
  // folders without one. The root stays "/".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string OutputFor(const TOutputNaming& naming, const std::string& input) {
  std::string ext = naming.Format.empty() ? "" : "." + naming.Format;
  std::string output;
  if (naming.KeepTree) {
    std::string path = AbsolutePath(input);
    if (!IsInside(path, naming.Base))
      throw EUsage("'" + input + "' is not inside the base folder '" + naming.Base + "'");
    output = naming.Folder + WithExtension(Below(path, naming.Base), ext);
  } else {
    output = naming.Folder + WithExtension(ExtractFileName(input), ext);
  }
  CheckOutputType(output);
  return output;
}

void CheckOutputType(const std::string& output) {
  std::string type = LowerExtension(output);
  // A name without an extension is quoted whole in the message, as there is no type to show.
  if (!IsWritableExtension(type))
    throw EUsage("cannot write images of type '" + (type.empty() ? output : type) + "' (" +
                 WritableExtensionList() + ")");
}

TBatchSummary PlanBatch(TInputList& inputs, TOutputNaming& naming, bool collectFolders) {
  // Must come before the loop, because OutputFor measures each path against naming.Base.
  if (naming.KeepTree && naming.Base.empty()) naming.Base = FindBase(inputs);
  TBatchSummary summary;
  std::vector<uint64_t> hashes;
  std::string name;
  inputs.Rewind();
  while (inputs.Next(name)) {
    if (name == "-") throw EUsage("standard input ('-') can only be a single input");
    std::string output = OutputFor(naming, name);
    hashes.push_back(std::hash<std::string>{}(output));
    if (collectFolders) summary.Folders.insert(FolderOf(output));
    ++summary.Count;
  }
  std::sort(hashes.begin(), hashes.end());
  std::vector<uint64_t> clashing;
  // Equal hashes are neighbours after sorting. The test against clashing.back() records a run
  // once: 5 7 7 7 9 gives just 7.
  for (size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (clashing.empty() || clashing.back() != hashes[i]))
      clashing.push_back(hashes[i]);
  if (!clashing.empty()) RefuseTrueClashes(inputs, naming, clashing);
  return summary;
}

}  // namespace trel::cli
