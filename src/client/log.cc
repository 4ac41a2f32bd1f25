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

// Both texts are made in one allocation of their final size: an error text may be most of a
// 64 MiB reply, and each copy of it counts.
std::string ListText(const std::vector<std::string>& items) {
  std::size_t size = 2 + (items.empty() ? 0 : items.size() - 1);
  for (const std::string& item : items) size += item.size();
  std::string text;
  text.reserve(size);
  text += '[';
  for (const std::string& item : items) {
    if (&item != &items.front()) text += ' ';
    text += item;
  }
  text += ']';
  return text;
}

std::string EntryText(const std::tm& local_time, std::initializer_list<std::string_view> operands) {
  const std::string stamp = fmt::format(
      "{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local_time.tm_year + 1900, local_time.tm_mon + 1,
      local_time.tm_mday, local_time.tm_hour, local_time.tm_min, local_time.tm_sec);
  std::size_t size = stamp.size() + operands.size() + 1;  // the blanks, and a closing line break
  for (std::string_view operand : operands) size += operand.size();
  std::string text;
  text.reserve(size);
  text += stamp;
  bool first = true;
  for (std::string_view operand : operands) {
    if (!first) text += ' ';
    text += operand;
    first = false;
  }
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
