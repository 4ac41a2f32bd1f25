// One configuration-file format (FUZZ_FORMAT, set by the build) from text to tree, then through
// the settings store as a file: lookups, all settings, their printed form and the dump.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "check.h"
#include "cmd/ruvo.h"
#include "cmdtree/flag.h"
#include "environment/environment.h"
#include "settings/readers/formats.h"
#include "settings/store.h"
#include "settings/value.h"

namespace {

constexpr std::string_view kFormat = FUZZ_FORMAT;

const environment::MapEnvironment& FixedEnvironment() {
  static const environment::MapEnvironment env({{"TERVIO_USER", "env-user"},
                                                {"TERVIO_A", "env-a"},
                                                {"TERVIO_X_Y", "env-xy"},
                                                {"TERVIO_PASS", ""},
                                                {"OTHER", "other"}});
  return env;
}

bool FromEnvironment(const std::string& key) {
  std::string name = "TERVIO_" + key;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return FixedEnvironment().Get(name).value_or("") != "";
}

// The file that the store reads: one per process, in a directory of its own.
const std::filesystem::path& ConfigPath() {
  static const std::filesystem::path path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "tervio-fuzz-XXXXXX").string();
    fuzz::Check(mkdtemp(dir.data()) != nullptr, "mkdtemp");
    static const std::string kept = dir;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return std::filesystem::path(dir) / ("config." + std::string(kFormat));
  }();
  return path;
}

void CheckKeysLowerCase(const settings::Value& value) {
  for (const settings::Value& item : value.list) CheckKeysLowerCase(item);
  for (const auto& [key, item] : value.map) {
    fuzz::Check(key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos,
                "a key with an upper-case letter");
    CheckKeysLowerCase(item);
  }
}

// All settings keep no null entry and no empty map (lists are left as they are), except under a
// bound flag's key: each flag's key is always there, with the value its lookup gives, which may
// be a map of the file as it stands (`pass: {}`, `pass: {x: }`).
void CheckPruned(const settings::Value& map, const cmdtree::FlagSet* top_level_flags = nullptr) {
  for (const auto& [key, item] : map.map) {
    if (top_level_flags != nullptr && top_level_flags->Find(key) != nullptr) continue;
    fuzz::Check(!item.IsNull(), "a null entry in all settings");
    if (!item.IsMap()) continue;
    fuzz::Check(!item.map.empty(), "an empty map in all settings");
    CheckPruned(item);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const base::Result<settings::Value> parsed = settings::ParseConfig(kFormat, text);
  if (parsed.ok()) {
    const settings::Value& tree = parsed.value();
    fuzz::Check(tree.IsMap(), "the top level is not a map");
    fuzz::Check(fuzz::Depth(tree) <= settings::kMaxDepth, "a tree deeper than the limit");
    CheckKeysLowerCase(tree);
    (void)settings::PrintedForm(tree);
  }

  {
    std::ofstream out(ConfigPath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    fuzz::Check(static_cast<bool>(out.flush()), "writing the configuration file");
  }
  cmdtree::FlagSet flags;
  flags.AddString("user", 'u', "flag-default", "");
  flags.AddBool("verbose", 'v', false, "");
  flags.AddString("git_clone_url", 'c', "", "");
  flags.AddString("pass", 'p', "", "").secret = true;
  settings::Store store(FixedEnvironment());
  for (const cmdtree::Flag* flag : flags.Sorted()) store.BindFlag(flag->name, *flag);
  store.SetEnvPrefix("TERVIO");
  store.AutomaticEnv();
  store.SetConfigFile(ConfigPath().string());
  const base::Status read = store.ReadInConfig();
  fuzz::Check(read.ok() == parsed.ok(), "the store and the reader disagree");

  if (parsed.ok()) {
    // A plain top-level key reads back as the file gave it, unless the environment has it.
    int looked_up = 0;
    for (const auto& [key, item] : parsed.value().map) {
      if (++looked_up > 16) break;
      if (item.IsNull() || key.find('.') != std::string::npos || FromEnvironment(key)) continue;
      fuzz::Check(store.IsSet(key), "a file key that is not set");
      fuzz::Check(store.GetString(key) == settings::ReadAsText(item), "a file key reads wrongly");
    }
  }
  (void)store.GetString("user");
  (void)store.GetBool("verbose");
  (void)store.GetString("a.b.c");

  const settings::Value all = store.AllSettings();
  fuzz::Check(all.IsMap(), "all settings is not a map");
  // Dotted keys split into levels count toward the limit when the file is read.
  fuzz::Check(fuzz::Depth(all) <= settings::kMaxDepth, "all settings nested too deeply");
  CheckPruned(all, &flags);
  for (const cmdtree::Flag* flag : flags.Sorted()) {
    fuzz::Check(all.map.contains(flag->name), "a flag's key missing from all settings");
  }
  (void)settings::PrintedForm(all);
  const std::string dump = cmd::ConfigurationDump(store);
  auto pass = all.map.find("pass");
  if (pass != all.map.end() &&
      !(pass->second.kind == settings::ValueKind::kText && pass->second.text.empty())) {
    fuzz::Check(dump.find("\npass DEFINED --HIDDEN--\n") != std::string::npos,
                "the password is not hidden in the dump");
  }
  return 0;
}
