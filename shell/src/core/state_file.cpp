#include "core/state_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/thread_check.hpp"

namespace quorv {

std::string os_error_text(int error_number) {
  char buffer[256];
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::filesystem::path state_temp_path(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  tmp.replace_extension("tmp");
  return tmp;
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closing reports errors that a delayed write may only show now.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Result<void> errno_failure() { return fail(os_error_text(errno)); }

}  // namespace

Result<void> write_state_file(const std::filesystem::path& target, std::string_view bytes) {
  // State files are written by the disk lane, never by the GTK thread.
  QUORV_ASSERT_NOT_UI_THREAD();
  const std::filesystem::path tmp = state_temp_path(target);
  // Writers of one target share the temporary file, so they take turns on a lock held on it.
  // A writer that waited may find that the file it locked was already renamed into place; it
  // then starts again on a fresh temporary file instead of truncating the target.
  for (;;) {
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return errno_failure();
    int rc;
    do {
      rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return errno_failure();
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) return errno_failure();
    if (::lstat(tmp.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;
      return errno_failure();
    }
    if (held.st_ino != named.st_ino || held.st_dev != named.st_dev) continue;

    if (::ftruncate(fd.get(), 0) != 0) return errno_failure();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_failure();
      }
      if (n == 0) return fail(os_error_text(EIO));
      done += static_cast<std::size_t>(n);
    }
    // Forced to disk before the rename: otherwise a power cut can leave the target empty.
    if (::fsync(fd.get()) != 0) return errno_failure();
    if (::rename(tmp.c_str(), target.c_str()) != 0) return errno_failure();
    // The lock goes with the close, after the rename, so the next writer sees a new file. The
    // data is on disk and in place by now; a late close error changes nothing of that.
    fd.close();
    const auto dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());  // best effort: the rename itself has happened
    return {};
  }
}

}  // namespace quorv
