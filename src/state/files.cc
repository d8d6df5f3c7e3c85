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
#include "state/utf8.h"

void ThrowInputError(std::string message) { throw RunError{kExitInputError, std::move(message)}; }
void ThrowOutputError(std::string message) { throw RunError{kExitOutputError, std::move(message)}; }

namespace {

std::string Reason() { return std::strerror(errno); }

// A typed name can hold bytes that no file name can: a NUL would silently
// shorten it to the name of another file.
bool HoldsNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// The output files being written and the earlier files kept aside while new
// ones are moved into place, for removal from a signal handler.
constexpr size_t kPendingSlots = 8;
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

// True when `name`'s folder lies in /proc, whose links (those of the
// descriptor folders of this process and of others above all) stand for open
// files rather than for names.
bool InDescriptorFolder(const std::string& name) {
  struct stat folder {};
  struct stat proc {};
  return stat((SplitName(name).first + ".").c_str(), &folder) == 0 &&
         stat("/proc/self", &proc) == 0 && folder.st_dev == proc.st_dev;
}

// The descriptor that `name`, a link in a descriptor folder, names when that
// folder is this process's own; -1 otherwise.
int OwnDescriptor(const std::string& name) {
  struct stat folder {};
  struct stat own {};
  const auto [dir, base] = SplitName(name);
  if (stat((dir + ".").c_str(), &folder) != 0 || stat("/proc/self/fd", &own) != 0 ||
      folder.st_dev != own.st_dev || folder.st_ino != own.st_ino) {
    return -1;
  }
  if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::atoi(base.c_str());
}

// The target of the symbolic link `name`, relative to the link's folder.
std::string LinkTarget(const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t got = readlink(name.c_str(), target.data(), target.size());
    if (got < 0) return "";
    if (static_cast<size_t>(got) < target.size()) {
      target.resize(static_cast<size_t>(got));
      break;
    }
    target.resize(2 * target.size());
  }
  if (target.empty() || target[0] == '/') return target;
  return SplitName(name).first + target;
}

// Where a name leads once every symbolic link of its last component is
// followed: the name of the file it stands for and, when that exists, its
// lstat. A link in a descriptor folder is not followed. `error` is the errno
// of a link that cannot be read or of too many links.
struct LinkEnd {
  std::string name;
  bool exists = false;
  bool descriptor = false;  // `name` is a link in a descriptor folder
  struct stat info {};
  int error = 0;
};

LinkEnd FollowLinks(const std::string& name) {
  LinkEnd end;
  end.name = name;
  for (int links = 0;; ++links) {
    if (lstat(end.name.c_str(), &end.info) != 0) return end;  // a new file, or an error to come
    if (!S_ISLNK(end.info.st_mode)) {
      end.exists = true;
      return end;
    }
    if (InDescriptorFolder(end.name)) {
      end.descriptor = true;
      return end;
    }
    if (links == 40) {
      end.error = ELOOP;
      return end;
    }
    end.name = LinkTarget(end.name);
    if (end.name.empty()) {
      end.error = errno;
      return end;
    }
  }
}

}  // namespace

const sigset_t& HandledSignals() {
  static const sigset_t handled = [] {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
                        SIGVTALRM, SIGPROF}) {
      sigaddset(&set, s);
    }
#ifdef SIGIO
    sigaddset(&set, SIGIO);
#endif
#ifdef SIGPWR
    sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
    return set;
  }();
  return handled;
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

SignalsHeld::SignalsHeld() { sigprocmask(SIG_BLOCK, &HandledSignals(), &before_); }

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

namespace {

// Whether the UTF-8 sequence of `n` bytes at text[i] is a character that shows
// nothing or moves the text around it: a byte order mark, a zero-width space
// or joiner, a mark or override of the writing direction, a line or paragraph
// separator, a word joiner or an invisible operator.
bool Invisible(std::string_view text, size_t i, size_t n) {
  if (n != 3) return false;
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]));
  };
  const uint32_t code = (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return code == 0xFEFF || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2064) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string ShownText(std::string_view text) {
  std::string shown;
  const auto hex = [&shown](unsigned char code) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "\\x%02X", code);
    shown += digits;
  };
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto code = static_cast<unsigned char>(c);
    const size_t n = Utf8Length(text, i);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (n == 0) {
      hex(code);  // a byte of no UTF-8 character
    } else if (code < 32 || code == 127 ||
               (n == 2 && code == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) ||
               Invisible(text, i, n)) {
      for (size_t k = 0; k < n; ++k) hex(static_cast<unsigned char>(text[i + k]));  // C0, DEL, C1
    } else {
      shown.append(text, i, n);
    }
    i += n == 0 ? 1 : n;
  }
  return shown;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (SameInode(a, b)) return true;
  // Names of files not there yet, links to them included.
  const auto [folderA, baseA] = SplitName(FollowLinks(a).name);
  const auto [folderB, baseB] = SplitName(FollowLinks(b).name);
  return baseA == baseB && !baseA.empty() && baseA != "." && baseA != ".." &&
         SameInode(folderA + ".", folderB + ".");
}

bool IsStandardOutput(const std::string& name) {
  struct stat out {};
  struct stat file {};
  return fstat(STDOUT_FILENO, &out) == 0 && stat(name.c_str(), &file) == 0 &&
         out.st_dev == file.st_dev && out.st_ino == file.st_ino;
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
  name_ = "output file " + ShownText(name);
  if (HoldsNul(name)) ThrowOutputError("cannot create " + name_ + ": a file name cannot hold NUL");
  // Every symbolic link along the name is followed to the file it stands for.
  target_ = name;
  const LinkEnd end = FollowLinks(name);
  if (end.error != 0) ThrowOutputError("cannot create " + name_ + ": " + std::strerror(end.error));
  if (end.descriptor) {
    // A name of an open descriptor: written through the descriptor itself.
    const int own = OwnDescriptor(end.name);
    const int fd = own >= 0 ? dup(own) : open(end.name.c_str(), O_WRONLY | O_TRUNC);
    file_ = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file_ == nullptr) {
      const std::string why = Reason();
      if (fd >= 0) close(fd);
      ThrowOutputError("cannot create " + name_ + ": " + why);
    }
    return;
  }
  const std::string& target = end.name;
  const struct stat& info = end.info;
  const bool exists = end.exists;
  target_ = target;
  if (exists && !S_ISREG(info.st_mode)) {
    file_ = std::fopen(target.c_str(), "w");
    if (file_ == nullptr) ThrowOutputError("cannot create " + name_ + ": " + Reason());
    return;
  }
  // A new file in the target's folder, so that renaming it is atomic.
  std::string pending = SplitName(target).first + ".nescal-XXXXXX";
  if (pending.size() >= kPendingNameSize) {
    ThrowOutputError("cannot create " + name_ + ": name too long");
  }
  int fd;
  {
    // A signal must find the new file either not made or registered.
    const SignalsHeld held;
    fd = mkstemp(pending.data());
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      // The file itself may be writable: it is the folder that refuses.
      const std::string why = Reason();
      const std::string folder = SplitName(target).first;
      ThrowOutputError("cannot create " + name_ + ": no new file can be made in its folder " +
                       ShownText(folder.empty() ? "." : folder) + ": " + why);
    }
    if (fd < 0) ThrowOutputError("cannot create " + name_ + ": " + Reason());
    if (!HoldPending(pending)) {
      close(fd);
      unlink(pending.c_str());
      ThrowOutputError("cannot create " + name_ + ": too many output files");
    }
  }
  if (exists) {
    // The earlier file's owner and group where the run may give them (the
    // group alone where only that is allowed), then its permission bits.
    if ((info.st_uid != geteuid() || info.st_gid != getegid()) &&
        fchown(fd, info.st_uid, info.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), info.st_gid);
    }
    fchmod(fd, info.st_mode & 0777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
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
  const SignalsHeld held;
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

namespace {

// True when the folder of `name` is sticky and the file there belongs to
// another user: then it can be neither replaced nor moved aside.
bool StickyRefuses(const std::string& name, const struct stat& file) {
  struct stat folder {};
  const uid_t user = geteuid();
  return user != 0 && file.st_uid != user &&
         stat((SplitName(name).first + ".").c_str(), &folder) == 0 &&
         (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user;
}

}  // namespace

Publication::~Publication() { Keep(); }

void Publication::Fail(const OutputFile& file, const std::string& why) {
  const std::string message = "cannot create " + file.name_ + ": " + why;
  Undo();
  ThrowOutputError(message);
}

void Publication::Publish(std::initializer_list<OutputFile*> files) {
  const SignalsHeld held;
  // First every earlier file is kept aside, so that a file that cannot be
  // replaced is found before any is.
  for (OutputFile* file : files) {
    if (file->pending_.empty()) continue;
    moves_.push_back({file, "", false, false});
    const std::string& target = file->target_;
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      Fail(*file, Reason());
    }
    if (S_ISDIR(info.st_mode)) Fail(*file, std::strerror(EISDIR));
    if (StickyRefuses(target, info)) Fail(*file, std::strerror(EPERM));
    const std::string backup = file->pending_ + ".old";
    if (!HoldPending(backup)) Fail(*file, "too many output files");
    if (link(target.c_str(), backup.c_str()) == 0) {
      moves_.back().linked = true;
    } else {
      // No hard links here (some file systems have none): the earlier file
      // itself is moved aside, never over a file that is there already.
      struct stat taken {};
      const bool free = errno != EEXIST && lstat(backup.c_str(), &taken) != 0;
      if (!free || std::rename(target.c_str(), backup.c_str()) != 0) {
        const std::string why = free ? Reason() : std::strerror(EEXIST);
        ReleasePending(backup);
        Fail(*file, why);
      }
    }
    moves_.back().backup = backup;
  }
  for (Move& move : moves_) {
    OutputFile& file = *move.file;
    if (std::rename(file.pending_.c_str(), file.target_.c_str()) != 0) Fail(file, Reason());
    ReleasePending(file.pending_);
    file.pending_.clear();
    move.moved = true;
  }
}

void Publication::Keep() {
  const SignalsHeld held;
  for (const Move& move : moves_) {
    if (move.backup.empty()) continue;
    unlink(move.backup.c_str());
    ReleasePending(move.backup);
  }
  moves_.clear();
}

void Publication::Undo() {
  const SignalsHeld held;
  for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
    const char* target = move->file->target_.c_str();
    const char* backup = move->backup.c_str();
    if (move->backup.empty()) {
      if (move->moved) unlink(target);
    } else if (move->linked && !move->moved) {
      unlink(backup);
    } else {
      std::rename(backup, target);
    }
    if (!move->backup.empty()) ReleasePending(move->backup);
  }
  moves_.clear();
}

void InputFile::Open(const std::string& name) {
  name_ = ShownText(name);
  path_ = name;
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
  path_ = name;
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
