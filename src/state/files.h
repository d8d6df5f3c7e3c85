// The run's files: checked text output (console and report), the report's
// safe replacement of an existing file, and buffered input of the data file.
#pragma once

#include <signal.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The signals that end a run through its handler, which removes the output
// files still being written: every signal whose default is to end the process,
// except those of a fault of the program itself (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS), SIGKILL, which cannot be handled, and
// SIGPIPE and SIGXFSZ, which a run ignores so that the write fails instead.
const sigset_t& HandledSignals();

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file of the run takes its number. It is opened the other
// way round (descriptor 0 for writing, 1 and 2 for reading): reading or
// writing it fails as on the closed descriptor.
void OpenClosedStandardDescriptors();

// Holds the handled signals back while it lives; one that came meanwhile is
// delivered when it ends. Around every step that the handler must see either
// not begun or complete.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A name or a value as a message shows it: line ends, tabs and the other
// control characters written as \n, \t and \xNN, so that the message stays
// one line, and each byte that is not part of valid UTF-8 as \xNN; the other
// characters (letters such as "ö" included) as they are.
std::string ShownText(std::string_view text);

// A text output stream; a failed write is an output error.
class TextOut {
 public:
  TextOut() = default;
  TextOut(FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
  TextOut(TextOut&& other) noexcept
      : file_(std::exchange(other.file_, nullptr)),
        name_(std::move(other.name_)),
        failed_(other.failed_) {}
  TextOut& operator=(TextOut&& other) noexcept {
    file_ = std::exchange(other.file_, nullptr);
    name_ = std::move(other.name_);
    failed_ = other.failed_;
    return *this;
  }

  // Writes `text`; a stream without a file discards what it is given.
  void Write(std::string_view text);
  void Line(std::string_view text = {}) {
    Write(text);
    Write("\n");
  }
  void Flush();
  bool IsOpen() const { return file_ != nullptr; }

 protected:
  [[noreturn]] void Fail();

  FILE* file_ = nullptr;
  std::string name_;     // for error messages
  bool failed_ = false;  // a write has failed
};

// An output file: the report, and the results files of a command-line run. A
// name that is a symbolic link stands for the link's target. A regular file
// (or a name that does not exist yet) is written beside its final name, in its
// folder, and moved into place when it is published, so an earlier file of
// that name survives until its replacement is complete; the new file takes
// the earlier one's permission bits and, where the run may, its owner and
// group. Other existing files (devices, FIFOs) and names of open descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are written directly.
class OutputFile : public TextOut {
 public:
  // Creates the file under `name`; an output error when that is impossible.
  void Create(const std::string& name);
  // Finish, then Publish: closes the file and moves it into place. Does
  // nothing when closed. A file whose writing failed is discarded instead: a
  // partial file must not replace an earlier one.
  void Commit();
  // Flushes and closes the file, still beside its final name; an output error
  // (and the file discarded) when that fails.
  void Finish();
  // Moves a finished file into place under its name.
  void Publish();
  // Closes the file and removes what was written, leaving any earlier file.
  void Discard();

 private:
  friend class Publication;

  std::string target_;   // the final name, every symbolic link resolved
  std::string pending_;  // the file being written, when it differs from target_
};

// Finished output files moved into place together: either all of them or, when
// one cannot be, none. The earlier file of each name is kept under a hidden
// name (a hard link, or the file itself moved aside where links cannot be
// made) until Keep or Undo decides; a signal meanwhile keeps the new files.
class Publication {
 public:
  Publication() = default;
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;
  ~Publication();  // keeps the new files unless undone

  // Moves every finished file of `files` into place. When a file cannot be
  // moved (another user's file in a sticky folder, a folder in its way), puts
  // back every earlier file and throws an output error naming that file; the
  // files not moved stay beside their names, to be discarded.
  void Publish(std::initializer_list<OutputFile*> files);
  // The new files stay: removes the earlier ones.
  void Keep();
  // Puts every earlier file back under its name and removes the new ones.
  void Undo();

 private:
  struct Move {
    OutputFile* file;
    std::string backup;  // the earlier file's hidden name; empty: there was none
    bool linked;         // the backup is a second name of the earlier file
    bool moved;          // the new file is in place
  };
  [[noreturn]] void Fail(const OutputFile& file, const std::string& why);
  std::vector<Move> moves_;
};

// True when the two names denote one file, whatever their spelling: the same
// existing file, or the same name in the same folder for a file not there yet.
bool SameFile(const std::string& a, const std::string& b);

// True when `name` is the file that standard output writes to.
bool IsStandardOutput(const std::string& name);

// Removes every output file still being written; safe inside a signal handler.
void RemovePendingOutputs();

// A data file read through a buffer. Reading past the end gives kEnd. Bytes
// already read can be handed back with Unread, so that a look at the start of
// the file consumes nothing, even when the file is a pipe.
class InputFile {
 public:
  static constexpr int kEnd = -1;
  static constexpr size_t kBufferSize = 1 << 16;

  InputFile() = default;
  InputFile(InputFile&& other) noexcept { *this = std::move(other); }
  InputFile& operator=(InputFile&& other) noexcept {
    fd_ = std::exchange(other.fd_, -1);
    open_ = std::exchange(other.open_, false);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    text_ = std::move(other.text_);
    textPos_ = other.textPos_;
    buffer_ = other.buffer_;
    pos_ = other.pos_;
    len_ = other.len_;
    return *this;
  }

  // Opens `name` for reading; an input error naming the file and the reason
  // when that is impossible.
  void Open(const std::string& name);
  // Reads from `text` instead of a file, under the name `name`.
  void OpenText(std::string_view text, std::string name);
  void Close();
  bool IsOpen() const { return open_; }
  const std::string& name() const { return name_; }  // as messages show it
  const std::string& path() const { return path_; }  // as given to Open or OpenText

  int Peek() {
    if (pos_ == len_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  int Get() {
    const int c = Peek();
    if (c != kEnd) ++pos_;
    return c;
  }

  // The bytes of the buffer not yet read; empty only when they are all read
  // and Fill has not been called since. A byte of code 0 follows the last one,
  // so that a scan for bytes above code 32 stops there.
  const char* begin() const { return buffer_.data() + pos_; }
  const char* end() const { return buffer_.data() + len_; }
  // Marks the bytes up to `to`, within the buffer's bytes, as read.
  void Skip(const char* to) { pos_ = static_cast<size_t>(to - buffer_.data()); }
  // Reads the next piece of the file into the buffer, dropping what is left of
  // the previous one. False at the end of the file.
  bool Fill();

  // Hands `bytes`, the bytes read last, back: they are read again, followed by
  // the bytes not yet read.
  void Unread(std::string_view bytes);

 private:
  int fd_ = -1;
  bool open_ = false;
  std::string name_;
  std::string path_;
  std::string text_;    // bytes to read before the file's: OpenText's, or handed back
  size_t textPos_ = 0;  // bytes of text_ already in the buffer
  alignas(64) std::array<char, kBufferSize + 1> buffer_{};  // and the code 0 behind its bytes
  size_t pos_ = 0;
  size_t len_ = 0;
};
