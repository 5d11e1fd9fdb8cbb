// Run-time errors of the platform services and the normal end of a run.
#pragma once

#include <stdexcept>
#include <string>

namespace rebote {

// Error numbers a platform service reports.
enum class ErrorNumber : int {
  NotANumber = 2,
  OutOfData = 4,
  IllegalArgument = 5,
  AddressOutOfRange = 6,
  FileNotFound = 53,
  BadFileFormat = 54,
  DeviceIoError = 57,
  AccessDenied = 75,
  PathNotFound = 76,
};

// Where a run-time error happened: a fixed number per service call site.
enum class ErrorPlace : int {
  LoadBlock = 0x1010,
  Peek = 0x1020,
  ReadItem = 0x1030,
  ScreenMode = 0x1100,
  TextWidth = 0x1110,
  SetColor = 0x1120,
  SetCursor = 0x1130,
  ReadPixel = 0x1140,
  Tone = 0x1210,
  Delay = 0x1220,
  PlayMusic = 0x1230,
};

// A platform service was given something it cannot handle. The run ends
// with the report "Error N  at pgm-ctr:P" and status 1.
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(ErrorNumber number, ErrorPlace place, std::string detail = {})
      : std::runtime_error(detail), number_(number), place_(place) {}
  ErrorNumber number() const { return number_; }
  ErrorPlace place() const { return place_; }

 private:
  ErrorNumber number_;
  ErrorPlace place_;
};

// The run is over: the program ended, the window closed, or the headless
// host reached its last tick. Unwinds the main flow to the top.
class RunEnded : public std::exception {
 public:
  explicit RunEnded(int exit_status) : exit_status_(exit_status) {}
  int exit_status() const { return exit_status_; }
  const char* what() const noexcept override { return "run ended"; }

 private:
  int exit_status_;
};

// Throws RuntimeError(number, place). Kept out of line and cold, so that the checks on hot paths (PEEK, the
// display's mode checks) stay a compare and a branch whatever the build's stack protection.
[[noreturn, gnu::cold, gnu::noinline]] void raise_runtime_error(ErrorNumber number, ErrorPlace place);

}  // namespace rebote
