#include "client/log.h"

#include <fmt/format.h>

#include "console/console.h"

namespace client {
namespace {

console::Stream* sink = nullptr;  // nullptr: the invocation's standard error

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

}  // namespace

std::string ListText(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

std::string EntryText(const std::tm& local_time, std::initializer_list<std::string_view> operands) {
  std::string text = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local_time.tm_year + 1900,
                                 local_time.tm_mon + 1, local_time.tm_mday, local_time.tm_hour,
                                 local_time.tm_min, local_time.tm_sec);
  text += fmt::format("{}", fmt::join(operands, " "));
  if (text.back() != '\n') text += '\n';
  return text;
}

void Log(std::initializer_list<std::string_view> operands) {
  // The streams keep nothing back, so entries and standard-output lines stay in the order
  // written when both streams share a terminal.
  console::Stream& out = sink != nullptr ? *sink : console::Err();
  out.Write(EntryText(LocalNow(), operands));
}

void SetLogSink(console::Stream* new_sink) { sink = new_sink; }

}  // namespace client
