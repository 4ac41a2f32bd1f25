// The one authority splitter and the one masker, through both readers that use them: the input
// splits at its first line feed into the text before a password and the text after it, which
// must hold an "@". The URL read is BEFORE, the canary password and AFTER, so the canary comes
// before the last "@": whatever the text around it, no printed form may show it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "client/proxy.h"
#include "client/url.h"

namespace {

constexpr std::string_view kCanary = "Canary!Pw";

bool Shows(std::string_view text) { return text.find(kCanary) != std::string_view::npos; }

// An authority split and put back together is the authority again.
void CheckSplit(std::string_view authority) {
  const std::optional<client::Authority> parts = client::SplitAuthority(authority);
  if (!parts) {
    fuzz::Check(authority.find('[') != std::string_view::npos, "a failed split without a '['");
    return;
  }
  std::string joined;
  if (parts->user_info) joined = std::string(*parts->user_info) + "@";
  joined += parts->bracketed ? "[" + std::string(parts->host) + "]" : std::string(parts->host);
  joined += parts->after_host;
  fuzz::Check(joined == authority, "the split does not put back together");
  fuzz::Check(parts->host.find('@') == std::string_view::npos, "an '@' in the host");
  fuzz::Check(parts->bracketed || parts->host.find(':') == std::string_view::npos,
              "a ':' in a host without brackets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string_view before = input.substr(0, line);
  const std::string_view after = line == std::string_view::npos ? "" : input.substr(line + 1);
  CheckSplit(input);

  if (after.find('@') == std::string_view::npos || Shows(before) || Shows(after)) return 0;
  const std::string text = std::string(before) + std::string(kCanary) + std::string(after);
  fuzz::Check(!Shows(client::MaskUrlUserInfo(text)), "the masker shows the password");

  const base::Result<client::Url> url = client::ParseUrl(text);
  if (url.ok()) {
    fuzz::Check(!Shows(url.value().host), "the password read as the host");
    fuzz::Check(url.value().port.find_first_not_of("0123456789") == std::string::npos,
                "a port that is not digits");
  } else {
    fuzz::Check(!Shows(url.error().message), "a URL error shows the password");
  }
  const base::Result<client::Proxy> proxy = client::ParseProxy(text);
  if (proxy.ok()) {
    fuzz::Check(!Shows(proxy.value().url), "the password left in the proxy URL");
  } else {
    fuzz::Check(!Shows(proxy.error().message), "a proxy error shows the password");
  }
  return 0;
}
