// The run's files: checked text output, safe report replacement, buffered input.
#include "state/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "state/run_end.h"

void ThrowInputError(std::string message) { throw RunError{kExitInputError, std::move(message)}; }
void ThrowOutputError(std::string message) { throw RunError{kExitOutputError, std::move(message)}; }

namespace {

std::string Reason() { return std::strerror(errno); }

// A typed name can hold bytes that no file name can: a NUL would silently
// shorten it to the name of another file.
bool HoldsNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// A name as messages show it, with a NUL made visible.
std::string ShownName(std::string name) {
  for (size_t at; (at = name.find('\0')) != std::string::npos;) name.replace(at, 1, "\\0");
  return name;
}

// The output files being written, for removal from a signal handler.
constexpr size_t kPendingSlots = 4;
constexpr size_t kPendingNameSize = 4096;
char pendingNames[kPendingSlots][kPendingNameSize] = {};

// Records `name` in a free slot; false when none is free.
bool HoldPending(const std::string& name) {
  if (name.size() >= kPendingNameSize) return false;
  for (auto& slot : pendingNames) {
    if (slot[0] == '\0') {
      std::memcpy(slot, name.c_str(), name.size() + 1);
      return true;
    }
  }
  return false;
}

void ReleasePending(const std::string& name) {
  for (auto& slot : pendingNames) {
    if (name == slot) slot[0] = '\0';
  }
}

bool SameInode(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The folder part of a name, ending in '/' (empty for the current folder),
// and its last component.
std::pair<std::string, std::string> SplitName(const std::string& name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  if (SameInode(a, b)) return true;
  const auto [folderA, baseA] = SplitName(a);
  const auto [folderB, baseB] = SplitName(b);
  return baseA == baseB && !baseA.empty() && baseA != "." && baseA != ".." &&
         SameInode(folderA + ".", folderB + ".");
}

void RemovePendingOutputs() {
  for (const auto& slot : pendingNames) {
    if (slot[0] != '\0') unlink(slot);
  }
}

void TextOut::Fail() {
  failed_ = true;
  ThrowOutputError("cannot write " + name_ + ": " + Reason());
}

void TextOut::Write(std::string_view text) {
  if (text.empty() || file_ == nullptr) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::ferror(file_)) Fail();
}

void TextOut::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) Fail();
}

void OutputFile::Create(const std::string& name) {
  name_ = "output file " + ShownName(name);
  target_ = name;
  if (HoldsNul(name)) ThrowOutputError("cannot create " + name_ + ": a file name cannot hold NUL");
  struct stat info {};
  const bool direct = stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  if (direct) {
    file_ = std::fopen(name.c_str(), "w");
    if (file_ == nullptr) ThrowOutputError("cannot create " + name_ + ": " + Reason());
    return;
  }
  // A new file in the target's folder, so that renaming it is atomic.
  std::string pending = SplitName(name).first + ".nescal-XXXXXX";
  if (pending.size() >= kPendingNameSize) {
    ThrowOutputError("cannot create " + name_ + ": name too long");
  }
  const int fd = mkstemp(pending.data());
  if (fd < 0) ThrowOutputError("cannot create " + name_ + ": " + Reason());
  if (!HoldPending(pending)) {
    close(fd);
    unlink(pending.c_str());
    ThrowOutputError("cannot create " + name_ + ": too many output files");
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  pending_ = pending;
  file_ = fdopen(fd, "w");
  if (file_ == nullptr) {
    close(fd);
    Discard();
    ThrowOutputError("cannot create " + name_ + ": " + Reason());
  }
}

void OutputFile::Commit() {
  if (file_ == nullptr) return;
  Finish();
  Publish();
}

void OutputFile::Finish() {
  if (file_ == nullptr) return;
  if (failed_) {
    Discard();
    return;
  }
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  std::string why = written ? "" : Reason();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    if (written) why = Reason();
    Discard();
    ThrowOutputError("cannot write " + name_ + ": " + why);
  }
}

void OutputFile::Publish() {
  if (pending_.empty()) return;
  if (std::rename(pending_.c_str(), target_.c_str()) != 0) {
    const std::string reason = Reason();
    Discard();
    ThrowOutputError("cannot create " + name_ + ": " + reason);
  }
  ReleasePending(pending_);
  pending_.clear();
}

void OutputFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!pending_.empty()) {
    unlink(pending_.c_str());
    ReleasePending(pending_);
  }
  pending_.clear();
}

void InputFile::Open(const std::string& name) {
  name_ = ShownName(name);
  if (HoldsNul(name)) {
    ThrowInputError("cannot open data file " + name_ + ": a file name cannot hold NUL");
  }
  fd_ = open(name.c_str(), O_RDONLY);
  if (fd_ < 0) ThrowInputError("cannot open data file " + name_ + ": " + Reason());
  // Devices such as /dev/zero never end; a data file is a file or a pipe.
  struct stat info {};
  const char* refused = fstat(fd_, &info) != 0  ? "cannot examine it"
                        : S_ISDIR(info.st_mode) ? "it is a folder"
                        : S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)
                            ? nullptr
                            : "it is not a regular file";
  if (refused != nullptr) {
    close(fd_);
    fd_ = -1;
    ThrowInputError("cannot open data file " + name_ + ": " + refused);
  }
  open_ = true;
  text_.clear();
  textPos_ = 0;
  pos_ = len_ = 0;
  buffer_[0] = '\0';
}

void InputFile::OpenText(std::string_view text, std::string name) {
  name_ = std::move(name);
  text_ = text;
  textPos_ = 0;
  fd_ = -1;
  open_ = true;
  pos_ = len_ = 0;
  buffer_[0] = '\0';
}

void InputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  open_ = false;
  text_.clear();
  textPos_ = 0;
  pos_ = len_ = 0;
  buffer_[0] = '\0';
}

bool InputFile::Fill() {
  pos_ = len_ = 0;
  buffer_[0] = '\0';
  if (!open_) return false;
  if (textPos_ < text_.size()) {
    len_ = text_.copy(buffer_.data(), kBufferSize, textPos_);
    textPos_ += len_;
    if (fd_ >= 0 && textPos_ == text_.size()) {  // bytes handed back, all read again
      std::string().swap(text_);
      textPos_ = 0;
    }
  } else if (fd_ >= 0) {
    ssize_t got;
    do {
      got = read(fd_, buffer_.data(), kBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) ThrowInputError("cannot read data file " + name_ + ": " + Reason());
    len_ = static_cast<size_t>(got);
  }
  buffer_[len_] = '\0';
  return len_ > 0;
}

void InputFile::Unread(std::string_view bytes) {
  std::string text(bytes);
  text.append(buffer_.data() + pos_, len_ - pos_);
  text.append(text_, textPos_);
  text_ = std::move(text);
  textPos_ = 0;
  pos_ = len_ = 0;
  buffer_[0] = '\0';
}
