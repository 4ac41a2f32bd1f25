// Times the loading of large YAML and JSON configuration files: the settings readers (file read
// and parse into the settings tree) against the libraries' own parse of the same file, at several
// sizes, so that growth and the distance to the libraries show side by side.
//
//   config_load_bench DIR [REPEATS]
//
// Writes its files into DIR and prints one JSON object per line:
//   {"format": "yaml", "shape": "flat", "bytes": N, "ours_ms": T, "library_ms": T, "scan_ms": T}
// where "library" is the library's document parse (yaml-cpp's node tree, nlohmann's json value)
// and "scan" its parse without building anything (an event handler that ignores every event,
// nlohmann's accept). Each figure is the median of REPEATS runs, taken in turns.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/file_text.h"
#include "settings/readers/formats.h"
#include "settings/readers/yaml_library.h"

namespace {

// A flat file: one top-level map of text, number and boolean entries.
std::string FlatYaml(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Key_%07zu: some text value number %zu\ncount_%07zu: %zu\nflag_%07zu: true\n", i,
                  i, i, i * 7, i);
    text += line;
  }
  return text;
}

std::string FlatJson(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    char entry[160];
    std::snprintf(entry, sizeof entry,
                  "%s\n\"Key_%07zu\": \"some text value number %zu\", \"count_%07zu\": %zu, "
                  "\"flag_%07zu\": true",
                  i == 0 ? "" : ",", i, i, i, i * 7, i);
    text += entry;
  }
  return text + "\n}\n";
}

// A nested file: groups of settings, each with a nested map, a list of texts and a list of maps.
std::string NestedYaml(std::size_t bytes) {
  std::string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    char group[512];
    std::snprintf(group, sizeof group,
                  "group_%07zu:\n"
                  "  git:\n"
                  "    host: https://git.example\n"
                  "    clone_url: https://git.example/team/app-%zu.git\n"
                  "    auto_merge: false\n"
                  "  ratio: 0.75\n"
                  "  tags: [alpha, beta, \"gamma %zu\"]\n"
                  "  steps:\n"
                  "    - name: build\n"
                  "      retries: 3\n"
                  "    - name: deploy\n"
                  "      retries: 1\n",
                  i, i, i);
    text += group;
  }
  return text;
}

std::string NestedJson(std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    char group[512];
    std::snprintf(
        group, sizeof group,
        "%s\n\"group_%07zu\": {\"git\": {\"host\": \"https://git.example\", "
        "\"clone_url\": \"https://git.example/team/app-%zu.git\", \"auto_merge\": false}, "
        "\"ratio\": 0.75, \"tags\": [\"alpha\", \"beta\", \"gamma %zu\"], "
        "\"steps\": [{\"name\": \"build\", \"retries\": 3}, "
        "{\"name\": \"deploy\", \"retries\": 1}]}",
        i == 0 ? "" : ",", i, i, i);
    text += group;
  }
  return text + "\n}\n";
}

// Ignores every event: yaml-cpp's parse with nothing built.
class IgnoreEvents : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// What one run produced, so that a run that failed shows instead of a fast time.
using Step = std::function<bool(const std::filesystem::path&)>;

bool OursLoad(const std::filesystem::path& path, std::string_view format) {
  const base::Result<std::string> text = settings::ReadFileText(path);
  if (!text.ok()) return false;
  const base::Result<settings::Value> value = settings::ParseConfig(format, text.value());
  return value.ok() && !value.value().map.empty();
}

bool YamlLibraryLoad(const std::filesystem::path& path) {
  try {
    const YAML::Node node = YAML::LoadFile(path.string());
    return node.IsMap() && node.size() > 0;
  } catch (const YAML::Exception&) {
    return false;
  }
}

bool YamlLibraryScan(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  IgnoreEvents events;
  try {
    YAML::Parser parser(in);
    return parser.HandleNextDocument(events);
  } catch (const YAML::Exception&) {
    return false;
  }
}

bool JsonLibraryLoad(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const nlohmann::json value = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  return value.is_object() && !value.empty();
}

bool JsonLibraryScan(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return nlohmann::json::accept(in);
}

double Milliseconds(const Step& step, const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = step(path);
  const auto end = std::chrono::steady_clock::now();
  if (!ok) {
    std::fprintf(stderr, "config_load_bench: a run failed on %s\n", path.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Format {
  const char* name;
  std::string (*flat)(std::size_t);
  std::string (*nested)(std::size_t);
  bool (*library)(const std::filesystem::path&);
  bool (*scan)(const std::filesystem::path&);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: config_load_bench DIR [REPEATS]\n");
    return 2;
  }
  // The library's own parses below run before the settings reader would start it.
  settings::readers::StartYamlLibrary();
  const std::filesystem::path dir = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::filesystem::create_directories(dir);

  const Format formats[] = {
      {"yaml", FlatYaml, NestedYaml, YamlLibraryLoad, YamlLibraryScan},
      {"json", FlatJson, NestedJson, JsonLibraryLoad, JsonLibraryScan},
  };
  constexpr std::size_t kMegabyte = 1 << 20;
  for (const Format& format : formats) {
    for (const char* shape : {"flat", "nested"}) {
      for (std::size_t megabytes : {1, 2, 5, 10}) {
        const std::string text = std::string_view(shape) == "flat"
                                     ? format.flat(megabytes * kMegabyte)
                                     : format.nested(megabytes * kMegabyte);
        const std::filesystem::path path =
            dir / (std::string(shape) + "-" + std::to_string(megabytes) + "." + format.name);
        std::ofstream(path, std::ios::binary) << text;
        const Step ours = [&format](const std::filesystem::path& p) {
          return OursLoad(p, format.name);
        };
        std::vector<double> ours_ms, library_ms, scan_ms;
        for (int r = 0; r < repeats; ++r) {
          ours_ms.push_back(Milliseconds(ours, path));
          library_ms.push_back(Milliseconds(format.library, path));
          scan_ms.push_back(Milliseconds(format.scan, path));
        }
        std::printf(
            "{\"format\": \"%s\", \"shape\": \"%s\", \"bytes\": %zu, \"ours_ms\": %.2f, "
            "\"library_ms\": %.2f, \"scan_ms\": %.2f}\n",
            format.name, shape, text.size(), Median(ours_ms), Median(library_ms), Median(scan_ms));
        std::fflush(stdout);
        std::filesystem::remove(path);
      }
    }
  }
  return 0;
}
