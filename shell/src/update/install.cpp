#include "update/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <random>

#include "core/state_file.hpp"

namespace quorv::update {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxUnpacked = 2ull * 1024 * 1024 * 1024;

Result<std::string> gunzip(std::string_view data) {
  z_stream z{};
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
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      return fail("the archive is truncated");
    }
  }
  inflateEnd(&z);
  return out;
}

std::optional<std::uint64_t> octal(std::string_view field) {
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

std::string c_field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// The entry's path inside the folder, or nothing when it would leave it.
std::optional<fs::path> safe_relative(const std::string& name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::string_view rest(name);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The "path" record of a pax header, if any.
std::optional<std::string> pax_path(std::string_view records) {
  while (!records.empty()) {
    const auto space = records.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::size_t len = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      len = len * 10 + static_cast<std::size_t>(c - '0');
    }
    if (len <= space + 1 || len > records.size()) return std::nullopt;
    auto record = records.substr(space + 1, len - space - 2);  // without the trailing newline
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(len);
  }
  return std::nullopt;
}

Result<void> write_file(const fs::path& target, std::string_view bytes, bool executable) {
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
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

}  // namespace

Result<void> unpack_archive(std::string_view gzip_tar, const fs::path& dir) {
  auto tar = gunzip(gzip_tar);
  if (!tar) return fail(tar.error());
  std::error_code ec;
  if (!fs::create_directory(dir, ec) || ec) return fail("cannot create " + dir.string());
  std::string_view rest(*tar);
  std::optional<std::string> long_name;
  bool ended = false;
  while (rest.size() >= 512) {
    const char* h = rest.data();
    if (std::all_of(h, h + 512, [](char c) { return c == '\0'; })) {
      ended = true;
      break;
    }
    // The header checksum counts its own field as spaces.
    std::uint64_t sum = 0;
    for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    const auto stored_sum = octal(std::string_view(h + 148, 8));
    const auto size = octal(std::string_view(h + 124, 12));
    const auto mode = octal(std::string_view(h + 100, 8));
    if (!stored_sum || *stored_sum != sum || !size || !mode) return fail("the archive has a damaged header");
    const std::uint64_t padded = (*size + 511) / 512 * 512;
    if (padded > rest.size() - 512) return fail("the archive is truncated");
    const std::string_view data(h + 512, static_cast<std::size_t>(*size));
    const char type = h[156];
    std::string name = c_field(h, 100);
    if (std::string_view(h + 257, 5) == "ustar") {
      const std::string prefix = c_field(h + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    rest.remove_prefix(512 + static_cast<std::size_t>(padded));
    if (type == 'L') {  // GNU long name of the next entry
      long_name = c_field(data.data(), data.size());
      continue;
    }
    if (type == 'x') {
      if (auto p = pax_path(data)) long_name = *p;
      continue;
    }
    if (type == 'g') continue;
    if (long_name) name = *std::exchange(long_name, std::nullopt);
    const auto relative = safe_relative(name);
    if (!relative) return fail("the archive names a path outside its folder: " + name);
    const fs::path target = dir / *relative;
    if (type == '5') {
      fs::create_directories(target, ec);
      if (ec || fs::is_symlink(target)) return fail("cannot create " + target.string());
    } else if (type == '0' || type == '\0') {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail("cannot create " + target.parent_path().string());
      if (auto written = write_file(target, data, (*mode & 0111) != 0); !written) return written;
    } else {
      return fail("the archive holds an entry that is not a file or folder: " + name);
    }
  }
  if (!ended) return fail("the archive is truncated");
  return {};
}

Result<void> install_version(const fs::path& root, std::string_view version, std::string_view gzip_tar) {
  if (version.empty() || version == "." || version == ".." || version.find('/') != std::string_view::npos ||
      version.find('\0') != std::string_view::npos) {
    return fail("invalid version name");
  }
  const fs::path versions = root / "versions";
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return fail(ec.message());
  const fs::path staging = versions / (".staging-" + random_suffix());
  if (auto unpacked = unpack_archive(gzip_tar, staging); !unpacked) {
    fs::remove_all(staging, ec);
    return unpacked;
  }
  const fs::path target = versions / std::string(version);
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
  // A new link renamed over the old one: readers see the old or the new version, never neither.
  const fs::path next = root / (".current-" + random_suffix());
  fs::create_directory_symlink(fs::path("versions") / std::string(version), next, ec);
  if (ec) return fail("cannot link the new version");
  if (::rename(next.c_str(), (root / "current").c_str()) != 0) {
    const int e = errno;
    fs::remove(next, ec);
    return fail(os_error_text(e));
  }
  return {};
}

std::optional<fs::path> install_root_of(const fs::path& program) {
  const fs::path version_dir = program.parent_path();
  if (version_dir.parent_path().filename() != "versions") return std::nullopt;
  return version_dir.parent_path().parent_path();
}

Result<void> relaunch_after_exit(const fs::path& program, const std::vector<std::string>& args) {
  // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
  std::string path = program.string();
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return fail(os_error_text(errno));
  if (child == 0) {
    ::setsid();
    const timespec pause{0, 50'000'000};
    while (::getppid() == parent) ::nanosleep(&pause, nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  return {};
}

}  // namespace quorv::update
