// File streams whose descriptor is opened close-on-exec. std::ifstream and
// std::ofstream open theirs without the flag, so a program that another thread
// starts while one is open would inherit the file. These take the same
// constructor arguments and read and write like them:
//
//   core::InFile in(path, std::ios::binary);
//   if (!in) return error(std::strerror(errno));   // errno is open()'s
//   std::string text{std::istreambuf_iterator<char>(in), {}};
//
// A failed open leaves the stream with failbit set and errno as open() left it.
// Modes: InFile honours ate (the stream starts at the end); OutFile truncates
// unless app is given, and creates the file with 0666 less the umask. binary
// changes nothing here.
//
// One owner, one thread at a time, like the standard streams; the descriptor is
// closed with the stream.
#pragma once
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <ios>
#include <istream>
#include <ostream>

namespace core {

class InFile : public std::istream {
 public:
  explicit InFile(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  bool is_open() const { return buffer_.is_open(); }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

class OutFile : public std::ostream {
 public:
  explicit OutFile(const std::filesystem::path& path, std::ios::openmode mode = std::ios::out);
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  bool is_open() const { return buffer_.is_open(); }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace core
