// Text replacement and field splitting for the separated texts the program stores and reads
// (database rows with ";", paths with "/", list files with "," or "|").
#include "dicom/util/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "dicom/DcmTag.h"

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string result = text;
  // Searching on after the inserted text (not from the start) keeps the loop finite when `to`
  // itself contains `from`.
  for (size_t pos = result.find(from); pos != std::string::npos;
       pos = result.find(from, pos + to.size())) {
    result.replace(pos, from.size(), to);
  }
  return result;
}

std::string GetField(int n, const std::string& separator, const std::string& text) {
  if (n < 1 || separator.empty()) return "";
  size_t start = 0;
  for (int field = 1;; ++field) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) return field == n ? text.substr(start) : "";
    if (field == n) return text.substr(start, end - start);
    start = end + separator.size();
  }
}

int DecimalOrZero(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') {  // from_chars takes "-" but not "+"; only one sign
    ++begin;
    if (begin != end && *begin == '-') return 0;
  }
  int n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (begin == end || ec != std::errc() || ptr != end) return 0;
  return n;
}

std::string TodayAsDicomDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

std::string_view RawValueBytes(const DcmTag& element) {
  if (element.length == kUndefinedLength) return {};
  const size_t n = std::min<size_t>(element.length, element.data.size());
  return {reinterpret_cast<const char*>(element.data.data()), n};
}

std::string ValueText(const DcmTag& element) {
  const std::string_view value = RawValueBytes(element);
  return std::string(value.substr(0, value.find('\0')));
}

namespace {
bool IsNulOrBlank(char c) { return c == '\0' || c == ' '; }

// The value bytes up to its padding at the end.
std::string_view UnpaddedValue(const DcmTag& element) {
  std::string_view value = RawValueBytes(element);
  while (!value.empty() && IsNulOrBlank(value.back())) value.remove_suffix(1);
  return value;
}
}  // namespace

std::string WholeValueText(const DcmTag& element) { return std::string(UnpaddedValue(element)); }

bool HasNulBeforeEnd(const DcmTag& element) {
  return UnpaddedValue(element).find('\0') != std::string_view::npos;
}

namespace {
bool IsBlank(char c) { return c == ' '; }
// ESC begins an escape sequence that switches character sets: text, never padding.
bool IsBlankOrControl(char c) {
  constexpr unsigned char kEscape = 0x1B;
  return static_cast<unsigned char>(c) <= 0x20 && static_cast<unsigned char>(c) != kEscape;
}

template <typename Drop>
std::string_view TrimStart(std::string_view text, Drop drop) {
  size_t begin = 0;
  while (begin < text.size() && drop(text[begin])) ++begin;
  return text.substr(begin);
}

template <typename Drop>
std::string_view TrimEnd(std::string_view text, Drop drop) {
  size_t end = text.size();
  while (end > 0 && drop(text[end - 1])) --end;
  return text.substr(0, end);
}
}  // namespace

std::string TrimControlAndBlanks(std::string_view text) {
  return std::string(TrimEnd(TrimStart(text, IsBlankOrControl), IsBlankOrControl));
}

std::string_view TrimLeadingBlanks(std::string_view text) { return TrimStart(text, IsBlank); }

std::string_view TrimTrailingBlanks(std::string_view text) { return TrimEnd(text, IsBlank); }

std::string TrimBlanks(std::string_view text) {
  return std::string(TrimTrailingBlanks(TrimLeadingBlanks(text)));
}
