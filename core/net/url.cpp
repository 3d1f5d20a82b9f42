// The URL state machine, host parser (UTS-46 through ICU, IPv4, IPv6) and serialiser. Works on
// UTF-8 bytes: every byte at or above 0x80 belongs to every percent-encoding set, so encoding
// byte by byte gives the same result as encoding code points.
#include "net/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstring>

#include "util/ascii.h"
#include "util/text.h"

namespace quip::net {
namespace {

// End of input, kept outside 0 to 255 so that no byte read as unsigned can equal it. The character
// tests take int so it can be passed to them, and it fails each one.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked is_hex first; anything else falls through to the last line and
// gives a meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(int c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

// These schemes treat a backslash as a slash and have their host parsed as a domain or IPv4
// address. "file" is among them but has its own states in parse_url and may have an empty host.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Query is contained in Path, and Path in Userinfo, so in_set builds each from the one before.
// Fragment stands apart: it encodes the backtick but leaves '#' alone.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' belongs to no set, so an escape already in the input passes through unchanged instead of
// being encoded a second time.
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return in_set(c, Set::Query) || c == '\'';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}' || c == '^';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// A space (0x20) becomes "%20", and a two-byte character such as C3 A9 becomes "%C3%A9", one
// escape per byte.
void encode_into(std::string& out, unsigned char c, Set set) {
  if (in_set(c, set)) {
    out += '%';
    out += upper_hex_digit(c >> 4);
    out += upper_hex_digit(c);
  } else {
    out += static_cast<char>(c);
  }
}

std::string encode(std::string_view s, Set set) {
  std::string out;
  for (unsigned char c : s) encode_into(out, c, set);
  return out;
}

bool forbidden_host_cp(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Tested after percent-decoding, so a '%' still present came from a doubled escape: "a%2541"
// decodes to "a%41" and is refused.
bool forbidden_domain_cp(unsigned char c) {
  return forbidden_host_cp(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// IPv4 number: decimal, 0x-hex or 0-octal. Nothing when it does not read.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has lost its prefix by now and reads as zero, unlike the empty part refused at the
  // top.
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char ch : s) {
    int d;
    if (radix == 16 && is_hex(ch)) d = hex_value(ch);
    else if (radix == 10 && is_digit(ch)) d = ch - '0';
    else if (radix == 8 && ch >= '0' && ch <= '7') d = ch - '0';
    else return std::nullopt;
    // With v held below 2^40 by the cap that follows, multiplying by at most 16 can't overflow 64
    // bits, however many digits come.
    v = v * radix + d;
    if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // saturate: already out of range
  }
  return v;
}

// Returns at least one part, and empty ones are kept: "a..b" gives "a", "" and "b". The parts are
// views, so the text behind s must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host must be read as IPv4. A true answer commits parse_host: if parse_ipv4
// then fails, the host is refused and not kept as a name. One trailing dot is ignored.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone are enough even when they don't read as a number: "1.08" counts as numeric here,
  // and parse_ipv4 then refuses it because 8 is no octal digit.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> nums;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    nums.push_back(*n);
  }
  // Only the last part may exceed 255, since it fills all the bytes the earlier parts leave over.
  for (size_t i = 0; i + 1 < nums.size(); ++i)
    if (nums[i] > 255) return std::nullopt;
  // The bound for the last part is 256 to the power of the bytes it covers. For "1.2.772" that is
  // 65536, and 772 is 3 * 256 + 4, so the address becomes 1.2.3.4.
  uint64_t limit = 1;
  for (size_t i = 0; i < 5 - nums.size(); ++i) limit *= 256;
  if (nums.back() >= limit) return std::nullopt;
  uint64_t addr = nums.back();
  for (size_t i = 0; i + 1 < nums.size(); ++i) addr += nums[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((addr >> (8 * i)) & 255);
    if (i) out += '.';
  }
  return out;
}

// Takes the text without its brackets and returns it with them. `piece` is the next slot to fill,
// and `compress` the slot just after a "::", or -1 while none was seen.
std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> a{};
  int piece = 0, compress = -1;
  size_t p = 0;
  auto c = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    // The extra increment leaves one slot at zero, so "::" stands for at least one zero piece.
    compress = ++piece;
  }
  while (c(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      // A second "::" would leave it open how many zeros each one stands for.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_hex(c(p))) {
      value = value * 16 + hex_value(c(p));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so the position goes back to
      // read them again as decimal.
      p -= length;
      // The tail fills two pieces, so at most six may come before it.
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (c(p) != kEof) {
        int v4 = -1;
        if (seen > 0) {
          if (c(p) == '.' && seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(c(p))) return std::nullopt;
        while (is_digit(c(p))) {
          int number = c(p) - '0';
          if (v4 == -1) v4 = number;
          else if (v4 == 0) return std::nullopt;
          else v4 = v4 * 10 + number;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        // Two octets share one piece: 192 and 168 make 0xC0A8. The slot moves on after the second
        // and the fourth octet.
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      // Leaves the outer loop, because the tail must end the address and its pieces are already
      // stored.
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single colon at the end is refused. "1::" passes, because the character after its first
      // colon is another colon and not the end.
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    a[piece++] = static_cast<uint16_t>(value);
  }
  // Moves the pieces after "::" to the end and leaves zeros in the gap. For "1::2", piece is 3 and
  // compress is 2, so one swap carries the 2 from slot 2 to slot 7.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // On a tie the earlier run stays, and since best_len starts at 1 a lone zero piece is written
    // as "0".
    if (j - i > best_len) { best = i; best_len = j - i; }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // Past the start, the piece before has already written one colon, so a single one completes
      // the "::".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string h;
    unsigned v = a[i];
    do { h.insert(h.begin(), hex_digit(v)); v >>= 4; } while (v);
    out += h;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char ch : domain) if (ch >= 0x80) ascii = false;
  // Plain ASCII labels without punycode need no UTS-46 pass: lower-casing is all it does.
  if (ascii && domain.find("xn--") == std::string::npos && domain.find("XN--") == std::string::npos &&
      domain.find("xN--") == std::string::npos && domain.find("Xn--") == std::string::npos) {
    std::string out;
    for (char ch : domain) out += lower(ch);
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Nontransitional processing keeps characters such as the German sharp s and encodes them in
  // punycode, instead of replacing it with "ss".
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                    UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  // On overflow ICU returns the length it needs, so the second call gets a buffer of that size.
  // Status and info are reset first, because ICU does nothing when handed a failed status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(n + 1, '\0');
    info = UIDNA_INFO_INITIALIZER;
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
  }
  // Closed before the status is looked at, so the handle is released on failure too.
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // CheckHyphens and VerifyDnsLength are off in the URL Standard's use of UTS-46.
  uint32_t ignored = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                     UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(n);
  // The mapping can remove every character, for instance when the host is just a soft hyphen.
  if (out.empty()) return std::nullopt;
  return out;
}

// With `normalized` set only "C:" counts; otherwise "C|" is accepted too, and the Path state
// rewrites it with a colon.
bool is_windows_drive_letter(std::string_view s, bool normalized = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}
// The pair must end the text or be followed by a separator, so "C|foo" is an ordinary segment and
// no drive.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Either dot may be written as %2e in any letter case. Path segments keep their escapes, so these
// spellings have to be matched as text.
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char ch : s) l += lower(ch);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_windows_drive_letter(url.path[0], true)) return;
  if (!url.path.empty()) url.path.pop_back();
}

enum class St {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash,
  FileHost, PathStart, Path, OpaquePath, Query, Fragment
};

}  // namespace

std::optional<uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// Brackets mean IPv6. Otherwise a non-special host is only checked and encoded, keeping its letter
// case, while a special one is decoded, mapped to ASCII and then perhaps read as IPv4.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) {
    for (unsigned char ch : input)
      if (forbidden_host_cp(ch)) return std::nullopt;
    return encode(input, Set::C0);
  }
  // Decoding comes before the checks, so that "%65xample.com" and "example.com" give the same
  // host, and "%2F" is caught below as a forbidden slash.
  std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) domain = to_valid_utf8(domain);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char ch : *ascii)
    if (forbidden_domain_cp(ch)) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// Returns nothing when the text is no valid URL. `base` may be null, and then a relative reference
// fails; it is only read, and what is needed from it is copied into the result.
std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host, so the
  // states below never see them.
  std::string in;
  in.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') in += raw[i];

  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : kEof; };
  Url url;
  St st = St::SchemeStart;
  std::string buf;
  // `brackets` keeps the colons of an IPv6 literal from being taken for the port separator, and
  // `password_seen` makes only the first colon split user name from password.
  bool at_sign = false, brackets = false, password_seen = false;
  auto special = [&] { return is_special_scheme(url.scheme); };
  auto ends_part = [&](int c) { return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); };

  // The loop includes p == n so that the current state sees the end and can finish its part. A
  // state that does --p hands the same character to the next one; at p == 0 this wraps and the ++p
  // brings it back to 0.
  for (size_t p = 0; p <= n; ++p) {
    int c = at(p);
    switch (st) {
      case St::SchemeStart:
        if (is_alpha(c)) {
          buf += lower(c);
          st = St::Scheme;
        } else {
          st = St::NoScheme;
          --p;
        }
        break;
      case St::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buf += lower(c);
        } else if (c == ':') {
          url.scheme = buf;
          buf.clear();
          if (url.scheme == "file") {
            st = St::File;
          } else if (special() && base && base->scheme == url.scheme) {
            st = St::SpecialRelativeOrAuthority;
          } else if (special()) {
            st = St::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            st = St::PathOrAuthority;
            ++p;
          } else {
            // No slash follows the scheme, as in "mailto:a@b", so the rest is one opaque text and
            // isn't split into segments.
            url.opaque_path = true;
            st = St::OpaquePath;
          }
        } else {
          // The text had no scheme after all, as in "page.html". Everything gathered is thrown
          // away and reading starts again from the first character, now relative to the base.
          buf.clear();
          url.scheme.clear();
          st = St::NoScheme;
          p = static_cast<size_t>(-1);
        }
        break;
      case St::NoScheme:
        // A base with an opaque path has no segments to resolve against, so it accepts only a
        // reference that begins with '#'.
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.opaque_path = true;
          url.opaque = base->opaque;
          url.query = base->query;
          url.fragment = "";
          st = St::Fragment;
        } else if (base->scheme != "file") {
          st = St::Relative;
          --p;
        } else {
          st = St::File;
          --p;
        }
        break;
      case St::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          st = St::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          st = St::Relative;
          --p;
        }
        break;
      case St::PathOrAuthority:
        if (c == '/') {
          st = St::Authority;
        } else {
          st = St::Path;
          --p;
        }
        break;
      case St::Relative:
        // Set before the test below, because special() looks at the scheme of the URL being built.
        url.scheme = base->scheme;
        if (c == '/' || (special() && c == '\\')) {
          st = St::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            st = St::Query;
          } else if (c == '#') {
            url.fragment = "";
            st = St::Fragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against "/a/b?q" gives
            // "/a/c". An empty reference skips this and keeps both, but the base's fragment isn't
            // copied in either case.
            url.query.reset();
            shorten_path(url);
            st = St::Path;
            --p;
          }
        }
        break;
      case St::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          st = St::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          st = St::Authority;
        } else {
          // A single leading slash keeps the base's credentials, host and port but starts with an
          // empty path.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          st = St::Path;
          --p;
        }
        break;
      case St::SpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          st = St::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          // Missing slashes are tolerated: without a base, "http:example.com" still reaches the
          // authority, and surplus slashes are skipped by the next state.
          st = St::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case St::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          st = St::Authority;
          --p;
        }
        break;
      case St::Authority:
        if (c == '@') {
          // An earlier '@' turned out to belong to the credentials, so it is put back encoded:
          // "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign) buf = "%40" + buf;
          at_sign = true;
          for (unsigned char ch : buf) {
            if (ch == ':' && !password_seen) {
              password_seen = true;
              continue;
            }
            encode_into(password_seen ? url.password : url.username, ch, Set::Userinfo);
          }
          buf.clear();
        } else if (ends_part(c)) {
          if (at_sign && buf.empty()) return std::nullopt;
          // What was gathered since the last '@' is the host and perhaps a port, so the position
          // returns to its first character. The extra 1 offsets the loop's ++p.
          p -= buf.size() + 1;
          buf.clear();
          st = St::Host;
        } else {
          buf += static_cast<char>(c);
        }
        break;
      case St::Host:
        if (c == ':' && !brackets) {
          if (buf.empty()) return std::nullopt;
          auto h = parse_host(buf, special());
          if (!h) return std::nullopt;
          url.host = *h;
          buf.clear();
          st = St::Port;
        } else if (ends_part(c)) {
          --p;
          if (special() && buf.empty()) return std::nullopt;
          auto h = parse_host(buf, special());
          if (!h) return std::nullopt;
          url.host = *h;
          buf.clear();
          st = St::PathStart;
        } else {
          if (c == '[') brackets = true;
          if (c == ']') brackets = false;
          buf += static_cast<char>(c);
        }
        break;
      case St::Port:
        if (is_digit(c)) {
          buf += static_cast<char>(c);
        } else if (ends_part(c)) {
          // A colon with no digits after it is accepted and leaves the port unset.
          if (!buf.empty()) {
            uint32_t v = 0;
            for (char ch : buf) {
              v = v * 10 + (ch - '0');
              // Checked after each digit, so a long run of digits is refused before v can
              // overflow.
              if (v > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == v) url.port.reset();
            else url.port = static_cast<uint16_t>(v);
            buf.clear();
          }
          st = St::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case St::File:
        url.scheme = "file";
        // A file URL has a host even when it is empty, which makes href() write the two slashes.
        url.host = "";
        if (c == '/' || c == '\\') {
          st = St::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            st = St::Query;
          } else if (c == '#') {
            url.fragment = "";
            st = St::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p))) shorten_path(url);
            else url.path.clear();
            st = St::Path;
            --p;
          }
        } else {
          st = St::Path;
          --p;
        }
        break;
      case St::FileSlash:
        if (c == '/' || c == '\\') {
          st = St::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(std::string_view(in).substr(p)) && !base->path.empty() &&
                is_windows_drive_letter(base->path[0], true))
              url.path.push_back(base->path[0]);
          }
          st = St::Path;
          --p;
        }
        break;
      case St::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buf)) {
            st = St::Path;
          } else if (buf.empty()) {
            url.host = "";
            st = St::PathStart;
          } else {
            auto h = parse_host(buf, true);
            if (!h) return std::nullopt;
            url.host = (*h == "localhost") ? "" : *h;
            buf.clear();
            st = St::PathStart;
          }
        } else {
          buf += static_cast<char>(c);
        }
        break;
      case St::PathStart:
        if (special()) {
          st = St::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          st = St::Query;
        } else if (c == '#') {
          url.fragment = "";
          st = St::Fragment;
        } else if (c != kEof) {
          st = St::Path;
          if (c != '/') --p;
        }
        break;
      case St::Path: {
        bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buf)) {
            shorten_path(url);
            // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
            // "/a/b/.." gives "/a/", not "/a".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buf) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buf)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buf)) buf[1] = ':';
            url.path.push_back(buf);
          }
          buf.clear();
          if (c == '?') {
            url.query = "";
            st = St::Query;
          } else if (c == '#') {
            url.fragment = "";
            st = St::Fragment;
          }
        } else {
          encode_into(buf, static_cast<unsigned char>(c), Set::Path);
        }
        break;
      }
      case St::OpaquePath:
        if (c == '?') {
          url.query = "";
          st = St::Query;
        } else if (c == '#') {
          url.fragment = "";
          st = St::Fragment;
        } else if (c != kEof) {
          encode_into(url.opaque, static_cast<unsigned char>(c), Set::C0);
        }
        break;
      case St::Query:
        // The query is gathered raw and encoded once at its end; an apostrophe is encoded only for
        // special schemes.
        if (c == '#' || c == kEof) {
          *url.query += encode(buf, special() ? Set::SpecialQuery : Set::Query);
          buf.clear();
          if (c == '#') {
            url.fragment = "";
            st = St::Fragment;
          }
        } else {
          buf += static_cast<char>(c);
        }
        break;
      case St::Fragment:
        if (c != kEof) encode_into(*url.fragment, static_cast<unsigned char>(c), Set::Fragment);
        break;
    }
  }
  return url;
}

bool Url::special() const { return is_special_scheme(scheme); }

// Each segment brings its own leading slash, so a last empty segment shows as a trailing slash and
// a path without segments gives an empty text.
std::string Url::pathname() const {
  if (opaque_path) return opaque;
  std::string out;
  for (const auto& seg : path) {
    out += '/';
    out += seg;
  }
  return out;
}

std::string Url::host_text() const { return host.value_or(""); }

std::string Url::authority() const {
  std::string out = host_text();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += authority();
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    // Without a host, a path that begins with an empty segment would print as "//x" and be read
    // back as a host. The "/." in "foo:/.//x" prevents that and vanishes again on parsing.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Makes one pass and doesn't look at its own output, so "%2541" gives "%41". A '%' without two hex
// digits after it stays as it is, and the result may be invalid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Keeps order and duplicates. Only the first '=' splits, so "a=b=c" has the value "b=c"; a name
// without '=' gets an empty value, and empty stretches between '&' are skipped.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string_view seq = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!seq.empty()) {
      size_t eq = seq.find('=');
      std::string name(seq.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
      // Plus signs become spaces before decoding; the other way round, a "%2B" that stands for a
      // real plus would turn into a space too.
      for (char& ch : name) if (ch == '+') ch = ' ';
      for (char& ch : value) if (ch == '+') ch = ' ';
      out.emplace_back(to_valid_utf8(percent_decode(name)), to_valid_utf8(percent_decode(value)));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace quip::net
