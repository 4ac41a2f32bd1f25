// Timestamped log entries of the service client: the only writer of them. Entries go to standard
// error unless a test points them elsewhere.
#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace client {

// The texts as a list operand: "[", the elements joined by single blanks, "]". Elements are not
// quoted, so an empty list and a list of one empty text both read "[]".
std::string ListText(const std::vector<std::string>& items);

// One entry as written: "YYYY/MM/DD HH:MM:SS " of `local_time`, the operands joined by single
// blanks, and a line feed unless the message already ends with one.
std::string EntryText(const std::tm& local_time, std::initializer_list<std::string_view> operands);

// Writes one entry stamped with the current local time, in one write.
void Log(std::initializer_list<std::string_view> operands);

// Sends entries to `sink` instead of the invocation's standard error; nullptr restores it.
void SetLogSink(console::Stream* sink);

}  // namespace client
