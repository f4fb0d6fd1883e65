// Drives and volumes (the mounted file systems) and temporary files.
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixmounts.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <trel/fileutils/io_files.h>
#include <trel/platform/sysutils.h>

namespace trel {

// Lists the mounted file systems in a shared table, reads a serial number and a label for each,
// and creates temporary files. GetDriveInfo fills the table; IsVolumeAvailable and
// RetrieveDriveInfo look only at what it stored, so it has to run first. Serials and labels come
// from VolumeInfo, for the table as well as for a path given directly. The table is global and
// changed without a lock, so callers on several threads must take turns.
std::array<dtable_entry, 31> drive_table;
int32_t drive_table_count = 0;

namespace {

// One less than the size of drive_table, so its last entry stays empty.
constexpr int32_t kMaxDrives = 30;

struct TMountFree {
  void operator()(GUnixMountEntry* e) const { g_unix_mount_free(e); }
};
using TMount = std::unique_ptr<GUnixMountEntry, TMountFree>;

// An empty result means that the name could not be resolved.
std::string RealPath(const std::string& name) {
  char buf[PATH_MAX];
  return realpath(name.c_str(), buf) ? std::string(buf) : std::string();
}

// Labels are published as links in /dev/disk/by-label, with blanks and other bytes
// written as \xHH.
std::string DecodeLabel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "My\x20Disk" becomes "My Disk": the digits 20 are read as hexadecimal, giving 32, a blank.
    // An incomplete sequence is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(s[i + 2]) &&
        isxdigit(s[i + 3])) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string LabelOfDevice(const char* device) {
  // Sources such as "tmpfs" or a network share are not device paths and have no link to look up.
  if (!device || device[0] != '/') return std::string();
  std::string dev = RealPath(device);
  if (dev.empty()) return std::string();
  const std::string byLabel = "/dev/disk/by-label/";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(byLabel.c_str()), closedir);
  if (!dir) return std::string();
  while (struct dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Both sides are fully resolved, since the device may itself be named through a link.
    if (RealPath(byLabel + name) == dev) return DecodeLabel(name);
  }
  return std::string();
}

uint32_t SerialOf(const std::string& path, bool& ok) {
  struct statvfs vfs;
  ok = statvfs(path.c_str(), &vfs) == 0;
  if (!ok) return 0;
  auto id = static_cast<uint64_t>(vfs.f_fsid);
  // Folds both halves into 32 bits: 0x0000000100000003 gives 3 ^ 1 = 2. Different file systems can
  // therefore share a serial.
  return static_cast<uint32_t>(id ^ (id >> 32));
}

// Serial and label of the file system holding path.
bool VolumeInfo(const std::string& path, std::string& label, uint32_t& serial) {
  bool ok = false;
  serial = SerialOf(path, ok);
  // Only a failed statvfs counts as failure; a volume without a label still succeeds.
  if (!ok) return false;
  label.clear();
  std::string real = RealPath(path);
  if (real.empty()) return true;
  TMount mount(g_unix_mount_for(real.c_str(), nullptr));
  if (mount) label = LabelOfDevice(g_unix_mount_get_device_path(mount.get()));
  return true;
}

// Clears the old values first, so an unmounted drive keeps its path but no stale serial or label.
void ReadEntry(dtable_entry& entry) {
  entry.serial = 0;
  entry.label.clear();
  if (!VolumeInfo(entry.drive, entry.label, entry.serial)) {
    entry.serial = 0;
    entry.label.clear();
  }
}

}  // namespace

// The outputs are written only on success; on failure the caller's values stay.
bool GetVolumeIDName(const std::string& path, std::string& label, uint32_t& serial) {
  std::string l;
  uint32_t s = 0;
  if (path.empty() || !VolumeInfo(path, l, s)) return false;
  label = l;
  serial = s;
  return true;
}

std::string GetVolumeName(const std::string& path) {
  std::string label;
  uint32_t serial = 0;
  return GetVolumeIDName(path, label, serial) ? label : std::string();
}

// 0 stands for failure, but a serial can also fold to 0; GetVolumeIDName tells the two apart.
uint32_t GetVolumeID(const std::string& path) {
  std::string label;
  uint32_t serial = 0;
  return GetVolumeIDName(path, label, serial) ? serial : 0;
}

// True whenever the volume can be read. A label of "*" stands for none.
bool IsDriveRemovable(const std::string& drive, std::string& serialText, std::string& label) {
  uint32_t serial = 0;
  if (!GetVolumeIDName(drive, label, serial)) {
    serialText.clear();
    label = "*";
    return false;
  }
  serialText = std::to_string(serial);
  if (label.empty()) label = "*";
  return true;
}

void GetDriveInfo() {
  for (dtable_entry& e : drive_table) e = dtable_entry();
  drive_table_count = 0;
  GList* mounts = g_unix_mounts_get(nullptr);
  for (GList* it = mounts; it && drive_table_count < kMaxDrives; it = it->next) {
    auto* mount = static_cast<GUnixMountEntry*>(it->data);
    std::string path = g_unix_mount_get_mount_path(mount);
    // The root is a drive although GIO counts it among the system's own mounts.
    if (path != "/" && g_unix_mount_is_system_internal(mount)) continue;
    bool seen = false;
    // A path mounted over twice gets one entry, the first reported.
    for (int32_t i = 0; i < drive_table_count; ++i) seen = seen || drive_table[i].drive == path;
    if (seen) continue;
    dtable_entry& entry = drive_table[static_cast<size_t>(drive_table_count++)];
    entry.drive = path;
    ReadEntry(entry);
  }
  g_list_free_full(mounts, [](gpointer p) { g_unix_mount_free(static_cast<GUnixMountEntry*>(p)); });
}

bool IsVolumeAvailable(const std::string& label) {
  for (int32_t i = 0; i < drive_table_count; ++i)
    if (UpperCase(drive_table[static_cast<size_t>(i)].label) == UpperCase(label)) return true;
  return false;
}

void RetrieveDriveInfo(char driveLetter) {
  char wanted = UpperCase(std::string(1, driveLetter))[0];
  for (int32_t i = 0; i < drive_table_count; ++i) {
    dtable_entry& entry = drive_table[static_cast<size_t>(i)];
    if (!entry.drive.empty() && UpperCase(entry.drive.substr(0, 1))[0] == wanted) {
      ReadEntry(entry);
      return;
    }
  }
}

std::string ExtGetTempFileName(const std::string& prefix, const std::string& directory) {
  // A delimiter would put the file outside the chosen directory.
  if (prefix.find(PathDelim) != std::string::npos) return std::string();
  std::string dir = directory;
  if (dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = ExtAddBackSlash(io_sys::ExpandFileName(dir)) + prefix + "XXXXXX.tmp";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  // The 4 is the length of ".tmp", which follows the six characters to be replaced. The file is
  // created here, empty, and is left for the caller to remove.
  int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return std::string();
  close(fd);
  return name.data();
}

}  // namespace trel
