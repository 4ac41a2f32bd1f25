// The system-specific side of StandIn (standin_posix.cc, standin_win32.cc): starting a stand-in,
// talking to it through its standard input and output, and reaching the files it names.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "standin.h"

namespace testing_support {

// A running stand-in. Destroying it closes the stand-in's standard input and waits until it ends.
class StandInProcess {
 public:
  virtual ~StandInProcess() = default;
  // The next line of its standard output, without the line feed; false once the output ended.
  virtual bool ReadLine(std::string& line) = 0;
  // Writes `line` and a line feed to its standard input; false when that failed.
  virtual bool WriteLine(std::string_view line) = 0;
};

// Starts a stand-in (tools/standin/standin.py --stop-on-eof) with a fresh state directory; nullptr
// with a test failure added when it cannot be started.
std::unique_ptr<StandInProcess> StartStandIn(const StandInOptions& options);

// The path under which this program reaches `path`, a path of the system the stand-in runs on.
std::filesystem::path HostPath(std::string_view path);

// Makes the shared set's CA (`ca_file`, a host path) trusted by the program where the system, not
// the test, names its roots: the Windows certificate store. False with a test failure added when
// it could not be done.
bool TrustSharedCa(const std::filesystem::path& ca_file);

}  // namespace testing_support
