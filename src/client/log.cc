#include "client/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <iostream>

namespace client {
namespace {

std::ostream* sink = nullptr;  // nullptr: standard error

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
  std::cout.flush();
  std::fflush(stdout);
  std::ostream& out = sink != nullptr ? *sink : std::cerr;
  out << EntryText(LocalNow(), operands);
  out.flush();
}

void SetLogSink(std::ostream* new_sink) { sink = new_sink; }

}  // namespace client
