/*
 * Turns a downloaded gzip-compressed tar into an installed version and manages the links that
 * choose which version runs. install_version unpacks into a hidden staging folder through gunzip,
 * the tar header walk in unpack_archive and write_file, checks the program there, renames the
 * folder into versions/<version>, then moves the current and previous links with point_link.
 * current_version, roll_back and install_root_of read the same layout, and relaunch_after_exit
 * starts the program once this process exits, falling back to the version previous names when the
 * new one will not start.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <cstring>
#include <utility>
#include <random>

#include "core/state_file.hpp"

namespace quorv::update {
namespace fs = std::filesystem;
namespace {

// A 2 GiB cap on the decompressed size, checked after each inflated chunk so a small archive
// cannot expand without bound.
constexpr std::size_t kMaxUnpacked = 2ull * 1024 * 1024 * 1024;

Result<std::string> gunzip(std::string_view data) {
  z_stream z{};
  // Window bits 15 plus 32 let zlib detect a gzip or zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return fail("cannot start decompression");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  char buf[65536];
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      return fail("the archive is not valid gzip");
    }
    out.append(buf, sizeof buf - z.avail_out);
    if (out.size() > kMaxUnpacked) {
      inflateEnd(&z);
      return fail("the archive is too large");
    }
    // Input used up while the output buffer still has room and no stream end was seen means the
    // compressed data stopped early.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return fail("the archive is truncated");
    }
  }
  inflateEnd(&z);
  return out;
}

// Reads a numeric tar header field. Octal digits may be padded by NULs or spaces on either side:
// "0000644\0" gives 6*64+4*8+4 = 420, and a field with no digits counts as 0.
std::optional<std::uint64_t> octal(std::string_view field) {
  // Large values (GNU, star): base-256, flagged by the high bit of the first byte.
  if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80) != 0) {
    std::uint64_t v = static_cast<unsigned char>(field[0]) & 0x7f;
    for (char c : field.substr(1)) {
      if (v >> 56 != 0) return std::nullopt;
      v = (v << 8) | static_cast<unsigned char>(c);
    }
    return v;
  }
  std::uint64_t v = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return any ? std::optional(v) : std::optional<std::uint64_t>(0);
}

// Tar name fields end in a NUL only when shorter than the field, so the length is capped at n.
std::string c_field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// The entry's path inside the folder: empty for the folder itself ("." or "./", which `tar -C dir .`
// writes first), nothing when it would leave the folder.
std::optional<fs::path> safe_relative(const std::string& name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::string_view rest(name);
  // Steps are taken one slash at a time, so empty and "." steps drop out: "./a//b/./c" becomes
  // a/b/c, while "a/../b" fails at its ".." step.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

// The records of a pax extended header that matter here: the next entry's path and size.
struct PaxRecords {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

// Each record is "<length> <key>=<value>\n" with the length counting the whole record: "17
// path=dir/file\n" is 17 bytes, and its record is the 13 bytes between the space and the newline.
Result<PaxRecords> read_pax(std::string_view records) {
  PaxRecords out;
  while (!records.empty()) {
    const auto space = records.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20)
      return fail("the archive has a damaged pax header");
    std::size_t len = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return fail("the archive has a damaged pax header");
      len = len * 10 + static_cast<std::size_t>(c - '0');
    }
    // The length must reach past the space, stay inside what is left and end on the newline, so a
    // damaged length cannot read beyond the header's data.
    if (len <= space + 1 || len > records.size() || records[len - 1] != '\n') {
      return fail("the archive has a damaged pax header");
    }
    const auto record = records.substr(space + 1, len - space - 2);
    const auto eq = record.find('=');
    if (eq == std::string_view::npos) return fail("the archive has a damaged pax header");
    const auto key = record.substr(0, eq);
    const auto value = record.substr(eq + 1);
    if (key == "path") {
      out.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t v = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // Trailing text after the digits or a number too large for 64 bits fails the header.
      if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
        return fail("the archive has a damaged pax header");
      }
      out.size = v;
    }
    records.remove_prefix(len);
  }
  return out;
}

Result<void> write_file(const fs::path& target, std::string_view bytes, bool executable) {
  // O_EXCL makes a name that already exists fail, so a second entry with the same path fails the
  // archive instead of overwriting the first.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync before close so the unpacked files are on disk before the current link is switched to
  // them.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// Two draws of random_device make folder and link names unlikely to collide with those of another
// install.
std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

}  // namespace

Result<void> unpack_archive(std::string_view gzip_tar, const fs::path& dir) {
  auto tar = gunzip(gzip_tar);
  if (!tar) return fail(tar.error());
  std::error_code ec;
  // create_directory returns false for a folder that already exists, so unpacking never merges
  // into an existing folder.
  if (!fs::create_directory(dir, ec) || ec) return fail("cannot create " + dir.string());
  std::string_view rest(*tar);
  // What the extended headers said about the next entry.
  std::optional<std::string> long_name;
  // (A flag beside a number, not an optional: GCC misreads the optional as maybe unset.)
  bool has_pax_size = false;
  std::uint64_t pax_size = 0;
  bool ended = false;
  // Each entry is a 512-byte header followed by its data padded to a multiple of 512; a block of
  // all zeros marks the end.
  while (rest.size() >= 512) {
    const char* h = rest.data();
    if (std::all_of(h, h + 512, [](char c) { return c == '\0'; })) {
      ended = true;
      break;
    }
    // The header checksum counts its own field as spaces.
    std::uint64_t sum = 0;
    // The sum of the header's unsigned bytes with the checksum field, offsets 148 to 155, counted
    // as eight spaces, as the ustar checksum is defined.
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    const auto stored_sum = octal(std::string_view(h + 148, 8));
    const auto header_size = octal(std::string_view(h + 124, 12));
    const auto mode = octal(std::string_view(h + 100, 8));
    if (!stored_sum || *stored_sum != sum || !header_size || !mode) return fail("the archive has a damaged header");
    const char type = h[156];
    const bool extension = type == 'x' || type == 'g' || type == 'L' || type == 'K';
    // A pax size replaces the header's (which may be 0 or cut short for large files).
    const std::uint64_t size = (!extension && has_pax_size) ? pax_size : *header_size;
    // Data is padded to whole blocks: a size of 700 takes (700+511)/512*512 = 1024 bytes.
    const std::uint64_t padded = (size + 511) / 512 * 512;
    // Both the data and its padding must lie within what follows this header.
    if (size > rest.size() || padded > rest.size() - 512) return fail("the archive is truncated");
    const std::string_view data(h + 512, static_cast<std::size_t>(size));
    std::string name = c_field(h, 100);
    // A ustar header may split a long name, with the part before a slash in the prefix field at
    // offset 345.
    if (std::string_view(h + 257, 5) == "ustar") {
      const std::string prefix = c_field(h + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // The entry is consumed before its type is handled, so every continue below moves on to the
    // next header.
    rest.remove_prefix(512 + static_cast<std::size_t>(padded));
    if (type == 'L') {  // GNU long name of the next entry
      long_name = c_field(data.data(), data.size());
      continue;
    }
    if (type == 'K') continue;  // GNU long link target: the link itself is refused below
    if (type == 'x') {
      auto pax = read_pax(data);
      if (!pax) return fail(pax.error());
      if (pax->path) long_name = pax->path;
      if (pax->size) {
        has_pax_size = true;
        pax_size = *pax->size;
      }
      continue;
    }
    if (type == 'g') continue;
    // A long name from a GNU or pax header applies to this entry only and is cleared here, as is
    // the pax size.
    if (long_name) name = *std::exchange(long_name, std::nullopt);
    has_pax_size = false;
    const auto relative = safe_relative(name);
    if (!relative) return fail("the archive names a path outside its folder: " + name);
    const fs::path target = dir / *relative;
    // '5' is a folder; '0', the old '\0' and '7' are regular files; any other type, links and
    // devices among them, fails the archive.
    if (type == '5') {
      if (relative->empty()) continue;  // the folder itself
      fs::create_directories(target, ec);
      if (ec || fs::is_symlink(target)) return fail("cannot create " + target.string());
    } else if (type == '0' || type == '\0' || type == '7') {
      if (relative->empty()) return fail("the archive names a file without a name");
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail("cannot create " + target.parent_path().string());
      // The file is executable when any of the entry's execute bits is set.
      if (auto written = write_file(target, data, (*mode & 0111) != 0); !written) return written;
    } else {
      return fail("the archive holds an entry that is not a file or folder: " + name);
    }
  }
  // Data that runs out without the all-zero end block counts as truncated.
  if (!ended) return fail("the archive is truncated");
  return {};
}

// symlink_status makes a link in the program's place fail instead of being followed; the owner
// execute bit and the first four bytes, the ELF magic or a "#!" line, must both fit.
static Result<void> check_program(const fs::path& program) {
  std::error_code ec;
  const auto status = fs::symlink_status(program, ec);
  if (ec || !fs::is_regular_file(status))
    return fail("the new version holds no program " + program.filename().string());
  if ((status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail("the new version's program is not executable");
  }
  std::ifstream in(program, std::ios::binary);
  char head[4] = {};
  in.read(head, sizeof head);
  const std::string_view magic(head, static_cast<std::size_t>(in.gcount()));
  if (magic !=
          "\x7f"
          "ELF" &&
      !magic.starts_with("#!"))
    return fail("the new version's program is not a program");
  return {};
}

Result<void> install_version(const fs::path& root, std::string_view version, std::string_view gzip_tar,
                             std::string_view program) {
  // A version becomes a folder name under versions, so separators, NULs and a leading dot are
  // refused; the dot rule also keeps it apart from the .staging-, .old- and .link- names.
  if (version.empty() || version == "." || version == ".." || version.find('/') != std::string_view::npos ||
      version.find('\0') != std::string_view::npos || version.front() == '.') {
    return fail("invalid version name");
  }
  const fs::path versions = root / "versions";
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return fail(ec.message());
  // Unpacking goes to a hidden folder first, so versions/<version> only ever appears complete.
  const fs::path staging = versions / (".staging-" + random_suffix());
  auto unpacked = unpack_archive(gzip_tar, staging);
  // A folder that cannot start is never switched to: the relaunch would fail after we quit.
  if (unpacked) unpacked = check_program(staging / std::string(program));
  if (!unpacked) {
    fs::remove_all(staging, ec);
    return unpacked;
  }
  // The version the link names now is kept for one rollback.
  const auto before = current_version(root);
  const fs::path target = versions / std::string(version);
  // An existing copy of the same version is renamed aside and then removed, since rename cannot
  // replace a non-empty folder.
  if (fs::exists(fs::symlink_status(target))) {
    const fs::path old = versions / (".old-" + random_suffix());
    fs::rename(target, old, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      return fail("cannot replace " + target.string());
    }
    fs::remove_all(old, ec);
  }
  fs::rename(staging, target, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return fail("cannot move the new version in place");
  }
  // The link is switched only once the folder is in place; when switching fails, current still
  // names the earlier version.
  if (auto linked = point_link(root, "current", std::string(version)); !linked) return linked;
  std::optional<std::string> previous;
  // previous is set only to a different version whose folder still exists; a first install or a
  // reinstall of the same version drops previous.
  if (before && *before != version && fs::is_directory(versions / *before)) previous = before;
  if (previous) {
    (void)point_link(root, "previous", *previous);
  } else {
    fs::remove(root / "previous", ec);
  }
  // Older versions go: the new one and the one before it are all that is kept.
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    const auto name = entry.path().filename().string();
    // Staging folders are skipped, leaving another install's unpacking alone; leftover .old-
    // folders and every other version are removed.
    if (name == version || (previous && name == *previous) || name.starts_with(".staging-")) continue;
    fs::remove_all(entry.path(), ec);
  }
  return {};
}

std::optional<std::string> current_version(const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / "current", ec);
  // Only a relative link of the form versions/<name> counts; an absolute or differently placed
  // target gives nothing.
  if (ec || target.parent_path() != fs::path("versions")) return std::nullopt;
  return target.filename().string();
}

Result<void> point_link(const fs::path& root, const std::string& link, const std::string& version) {
  // A new link renamed over the old one: readers see the old or the new version, never neither.
  std::error_code ec;
  const fs::path next = root / (".link-" + random_suffix());
  // The target is relative to root, so the links stay valid if root is moved.
  fs::create_directory_symlink(fs::path("versions") / version, next, ec);
  if (ec) return fail("cannot link the new version");
  // rename(2) replaces an existing link in one step; on failure the temporary link is removed.
  if (::rename(next.c_str(), (root / link).c_str()) != 0) {
    const int e = errno;
    fs::remove(next, ec);
    return fail(os_error_text(e));
  }
  return {};
}

Result<void> roll_back(const fs::path& root) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(root / "previous", ec);
  if (ec || target.parent_path() != fs::path("versions")) return fail("no earlier version to go back to");
  if (auto linked = point_link(root, "current", target.filename().string()); !linked) return linked;
  // previous is dropped after the switch, so a second rollback fails instead of going back again.
  fs::remove(root / "previous", ec);
  return {};
}

std::optional<fs::path> install_root_of(const fs::path& program) {
  const fs::path version_dir = program.parent_path();
  // Example: /opt/q/versions/1.4.0/quorvanel gives /opt/q; a program whose grandparent folder is
  // not named versions gives nothing.
  if (version_dir.parent_path().filename() != "versions") return std::nullopt;
  return version_dir.parent_path().parent_path();
}

Result<void> relaunch_after_exit(const fs::path& program, const std::vector<std::string>& args,
                                 const std::optional<fs::path>& root) {
  // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
  std::string path = program.string();
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  // When the new program cannot be started, the link goes back to the version kept for that.
  std::string previous_target, temp_link, current_link, previous_program;
  // The fallback paths are built now; without a previous link the child has no fallback and exits
  // with 127 when exec fails.
  if (root) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(*root / "previous", ec);
    if (!ec) {
      previous_target = target.string();
      temp_link = (*root / (".link-" + random_suffix())).string();
      current_link = (*root / "current").string();
      previous_program = (*root / target / program.filename()).string();
    }
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return fail(os_error_text(errno));
  if (child == 0) {
    ::setsid();
    // The child polls every 50 ms until its parent pid changes, which happens when the parent
    // exits and the child is reparented.
    const timespec pause{0, 50'000'000};
    while (::getppid() == parent) ::nanosleep(&pause, nullptr);
    ::execv(path.c_str(), argv.data());
    // execv only returns on failure; the child then points current at the previous version through
    // a link renamed over it and starts that version's program with the same arguments.
    if (!previous_target.empty() && ::symlink(previous_target.c_str(), temp_link.c_str()) == 0 &&
        ::rename(temp_link.c_str(), current_link.c_str()) == 0) {
      argv[0] = previous_program.data();
      ::execv(previous_program.c_str(), argv.data());
    }
    ::_exit(127);
  }
  // Success means only that the child was forked; whether the program starts is not reported back.
  return {};
}

}  // namespace quorv::update
