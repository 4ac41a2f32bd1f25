// Where the tests find the files of the checkout and of the build folder. The two folders are
// compiled into one small unit that CMake generates (build_paths.cc.in); the other units name
// files relative to them, so that no compiler flag names a folder of the checkout and a checkout
// in another folder takes those units from the compiler cache.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// `relative` below the checkout's top folder.
std::string SourcePath(std::string_view relative);

// `relative` below the build folder.
std::string BuildPath(std::string_view relative);

}  // namespace testing_support
