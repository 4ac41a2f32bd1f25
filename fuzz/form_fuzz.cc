// The form encoder, checked by decoding its output with a decoder of its own and comparing: the
// input splits at NUL bytes into key, value, key, value, ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "client/form.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;  // the encoder writes upper-case digits only
}

// These bytes stand for themselves in the encoder's output, so Unescape refuses their escaped form
// too: "%41" for "A" fails.
bool IsPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Decodes one escaped key or value; nullopt for anything the encoder must never write.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsPlain(c)) {
      out += c;
    } else if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // The second digit sits at i + 2 and must lie inside the text: "%4" has size 2, so 0 + 2 >=
      // 2 refuses it, while "%41" passes this test.
      if (i + 2 >= text.size()) return std::nullopt;
      const std::optional<int> high = HexValue(text[i + 1]);
      const std::optional<int> low = HexValue(text[i + 2]);
      if (!high || !low) return std::nullopt;
      const auto byte = static_cast<unsigned char>(*high * 16 + *low);
      // Bytes that stand for themselves are never escaped.
      if (IsPlain(static_cast<char>(byte)) || byte == ' ') return std::nullopt;
      out += static_cast<char>(byte);
      // Moves to the second digit; the loop's own step then goes past it.
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// An empty body is no pairs, but "=" is one pair of empty texts. A trailing "&" leaves an empty
// piece without "=", which is refused.
std::optional<Pairs> DecodeForm(std::string_view body) {
  Pairs pairs;
  if (body.empty()) return pairs;
  for (;;) {
    const size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    // Splits at the first "="; a second one, as in "a=b=c", lands in the value, where Unescape
    // refuses it.
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::optional<std::string> key = Unescape(pair.substr(0, eq));
    std::optional<std::string> value = Unescape(pair.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    pairs.emplace_back(std::move(*key), std::move(*value));
    // The last pair must return here: npos + 1 wraps to 0, so remove_prefix would drop nothing and
    // the loop would never end.
    if (amp == std::string_view::npos) return pairs;
    body.remove_prefix(amp + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t nul = input.find('\0');
    // Runs even for an empty input, so there is at least one field, possibly empty.
    fields.push_back(input.substr(0, nul));
    if (nul == std::string_view::npos) break;
    input.remove_prefix(nul + 1);
  }
  client::Form form;
  for (size_t i = 0; i < fields.size(); i += 2) {
    // With an odd number of fields the last key gets an empty value: a, b, c become a=b and c=.
    form.emplace(fields[i], i + 1 < fields.size() ? fields[i + 1] : std::string_view());
  }

  const std::string body = client::EncodeForm(form);
  const std::optional<Pairs> decoded = DecodeForm(body);
  fuzz::Check(decoded.has_value(), "the body is not a well-formed form");
  // Compares as sequences, so the encoder must also write the pairs in the form's own iteration
  // order.
  fuzz::Check(*decoded == Pairs(form.begin(), form.end()), "the body decodes to another form");

  for (std::string_view field : fields) {
    const std::string escaped = client::EscapeFormText(field);
    fuzz::Check(Unescape(escaped) == std::optional<std::string>(field),
                "a text does not round-trip");
    fuzz::Check(escaped.find_first_of("&=") == std::string::npos, "a separator left unescaped");
  }
  return 0;
}
