// The proxy variable and NO_PROXY: the input splits at the first line feed into HTTPS_PROXY's
// value and NO_PROXY's; the rest of the run is the host of a request URL after a second one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "client/proxy.h"
#include "client/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::string_view proxy_text = input.substr(0, first);
  std::string_view no_proxy, host = "api.example";
  if (first != std::string_view::npos) {
    no_proxy = input.substr(first + 1);
    if (const std::size_t second = no_proxy.find('\n'); second != std::string_view::npos) {
      host = no_proxy.substr(second + 1);
      no_proxy = no_proxy.substr(0, second);
    }
  }

  const base::Result<client::Proxy> proxy = client::ParseProxy(proxy_text);
  if (proxy.ok()) {
    const std::string& url = proxy.value().url;
    fuzz::Check(url.find('@') == std::string::npos, "user information left in the proxy URL");
    fuzz::Check(fuzz::NoControlBytes(url), "a control byte in the proxy URL");
    fuzz::Check(url.find("://") != std::string::npos, "a proxy URL without its scheme");
  } else {
    // The message quotes the variable masked: nothing between a leading "scheme://" (or the
    // start) and the last "@" is shown.
    const std::string masked = client::MaskUrlUserInfo(proxy_text);
    const std::string prefix = "invalid proxy URL \"" + masked + "\": ";
    fuzz::Check(proxy.error().message.starts_with(prefix), "an unmasked proxy in a message");
    const std::size_t at = proxy_text.rfind('@');
    if (at != std::string_view::npos) {
      fuzz::Check(masked.find('@') != std::string::npos && masked.size() <= proxy_text.size() + 5,
                  "user information not masked");
    }
  }

  const base::Result<client::Url> target = client::ParseUrl("https://" + std::string(host) + "/x");
  if (target.ok()) {
    const bool direct = client::BypassesProxy(target.value(), no_proxy);
    fuzz::Check(!client::BypassesProxy(target.value(), "") || direct,
                "an exception list took a loopback host through the proxy");
    const client::ProxyVariables variables{.https_proxy = std::string(proxy_text),
                                           .no_proxy = std::string(no_proxy)};
    const base::Result<std::optional<client::Proxy>> chosen =
        client::ProxyFor(target.value(), variables);
    if (direct || proxy_text.empty()) {
      fuzz::Check(chosen.ok() && !chosen.value().has_value(), "a bypassed host got a proxy");
    } else {
      fuzz::Check(chosen.ok() == proxy.ok(), "the proxy chosen differs from the one parsed");
    }
  }
  return 0;
}
