// Reading text in its declared character set (see TextPieces.h).
#include "db/TextPieces.h"

#include <cstdint>

namespace {

constexpr uint8_t kEscape = 0x1B;

uint8_t ByteAt(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// Whether the byte at `i` exists and lies in [low, high].
bool ByteInRange(std::string_view text, size_t i, uint8_t low, uint8_t high) {
  return i < text.size() && InRange(ByteAt(text, i), low, high);
}

// The bytes per character of the sets held in G0 and G1 (G1: 0 while it holds none), and
// whether G1 holds Latin-1.
struct Designations {
  uint8_t g0Width;
  uint8_t g1Width;
  bool g1Latin1;
};

bool IsDelimiter(uint8_t byte) { return byte == '\\' || byte == '^' || byte == '='; }

// Whether escape sequences in a text are the code extensions of its own set, or another set's
// in a set that has none.
enum class EscapesOf { OwnSet, AnotherSet };

// The piece an ESC begins, and its length in bytes.
struct EscapePiece {
  size_t length;
  TextPiece piece;
};

// What the ESC at `start` begins. An escape sequence is ESC, intermediate bytes and a final byte
// 0x30 to 0x7E. With code extensions its intermediate bytes are 0x20 to 0x2F; a whole sequence is
// an Escape piece, and the ESC and intermediate bytes of a cut one a Foreign piece. A set without
// code extensions has none, but its text may carry one of another set: ESC, at least one
// intermediate byte 0x21 to 0x2F and a final byte that is not a delimiter, one Foreign piece. Any
// other ESC there is a Foreign piece alone, so that a blank, a letter or a delimiter after it is
// read as the text it is (DICOM's escape sequences have no blank among their bytes).
EscapePiece ReadEscape(std::string_view text, size_t start, EscapesOf escapes) {
  const bool codeExtensions = escapes == EscapesOf::OwnSet;
  size_t i = start + 1;
  while (ByteInRange(text, i, codeExtensions ? 0x20 : 0x21, 0x2F)) ++i;
  const bool whole = ByteInRange(text, i, 0x30, 0x7E) &&
                     (codeExtensions || (i > start + 1 && !IsDelimiter(ByteAt(text, i))));
  if (whole) return {i + 1 - start, codeExtensions ? TextPiece::Escape : TextPiece::Foreign};
  return {codeExtensions ? i - start : 1, TextPiece::Foreign};
}

// What a whole escape sequence designates: "(" and "," put a set into G0, ")" and "-" into G1
// ("$" before them, or "$" alone with a final byte, a set of two bytes per character; "-A" is
// Latin-1, taken as such only when the declaration names it). Other sequences (G2, G3,
// announcers) leave G0 and G1 as they are.
void Designate(std::string_view sequence, bool latin1Declared, Designations& held) {
  std::string_view intermediates = sequence.substr(1, sequence.size() - 2);
  const bool twoBytes = !intermediates.empty() && intermediates.front() == '$';
  if (twoBytes) intermediates.remove_prefix(1);
  const uint8_t width = twoBytes ? 2 : 1;
  if (intermediates.empty()) {
    if (twoBytes) held.g0Width = width;  // ESC $ @, ESC $ A, ESC $ B
    return;
  }
  if (intermediates.size() != 1) return;
  if (intermediates.front() == '(' || intermediates.front() == ',') held.g0Width = width;
  if (intermediates.front() == ')' || intermediates.front() == '-') {
    held.g1Width = width;
    held.g1Latin1 = latin1Declared && sequence.substr(1) == "-A";
  }
}

void ForEachIso2022Piece(std::string_view text, ReceivedCharacterSet set,
                         const std::function<void(std::string_view, TextPiece)>& visit) {
  const Designations first{set.firstG0Width, set.firstG1Width, set.firstG1Latin1};
  Designations held = first;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t byte = ByteAt(text, i);
    size_t length = 1;
    TextPiece piece = TextPiece::Byte;
    if (byte == kEscape) {
      const EscapePiece escape = ReadEscape(text, i, EscapesOf::OwnSet);
      piece = escape.piece;
      length = escape.length;
      if (piece == TextPiece::Escape) Designate(text.substr(i, length), set.latin1Declared, held);
    } else if (byte <= 0x20) {  // a blank or a control character
      if (byte < 0x20) held = first;
    } else if (byte < 0x7F) {
      if (held.g0Width == 2) {
        piece = TextPiece::Foreign;
        length = ByteInRange(text, i + 1, 0x21, 0x7E) ? 2 : 1;
      } else if (IsDelimiter(byte)) {
        held = first;
      }
    } else if (byte == 0x7F) {
      // DEL stands for itself, as a control character would
    } else if (byte < 0xA0) {  // a C1 control: no character the database holds
      piece = TextPiece::Foreign;
    } else if (held.g1Latin1) {
      piece = TextPiece::Latin1;
    } else {
      piece = TextPiece::Foreign;
      length = held.g1Width == 2 && ByteInRange(text, i + 1, 0xA0, 0xFF) ? 2 : 1;
    }
    visit(text.substr(i, length), piece);
    i += length;
  }
}

// GB18030 and GBK: a lead byte 0x81 to 0xFE takes a trail byte 0x40 to 0x7E or 0x80 to 0xFE;
// in GB18030 a digit after the lead byte makes a character of four bytes instead, lead digit
// lead digit. A lead byte without what must follow it is a piece of its own, so that the next
// byte is read afresh.
size_t GbCharacterLength(std::string_view text, size_t i, bool fourBytes) {
  if (!InRange(ByteAt(text, i), 0x81, 0xFE)) return 1;
  if (fourBytes && ByteInRange(text, i + 1, 0x30, 0x39))
    return ByteInRange(text, i + 2, 0x81, 0xFE) && ByteInRange(text, i + 3, 0x30, 0x39) ? 4 : 1;
  if (ByteInRange(text, i + 1, 0x40, 0x7E) || ByteInRange(text, i + 1, 0x80, 0xFE)) return 2;
  return 1;
}

void ForEachGbPiece(std::string_view text, bool fourBytes,
                    const std::function<void(std::string_view, TextPiece)>& visit) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t byte = ByteAt(text, i);
    if (byte < 0x80 && byte != kEscape) {
      visit(text.substr(i, 1), TextPiece::Byte);
      ++i;
      continue;
    }
    const size_t length = byte == kEscape ? ReadEscape(text, i, EscapesOf::AnotherSet).length
                                          : GbCharacterLength(text, i, fourBytes);
    visit(text.substr(i, length), TextPiece::Foreign);
    i += length;
  }
}

// A set of one byte per character, or UTF-8, without code extensions: byte by byte, but for the
// escape sequences, which it does not have.
void ForEachPieceByteByByte(std::string_view text,
                            const std::function<void(std::string_view, TextPiece)>& visit) {
  size_t i = 0;
  while (i < text.size()) {
    const bool escape = ByteAt(text, i) == kEscape;
    const size_t length = escape ? ReadEscape(text, i, EscapesOf::AnotherSet).length : 1;
    visit(text.substr(i, length), escape ? TextPiece::Foreign : TextPiece::Byte);
    i += length;
  }
}

}  // namespace

void ForEachTextPiece(std::string_view text, ReceivedCharacterSet set,
                      const std::function<void(std::string_view bytes, TextPiece piece)>& visit) {
  switch (set.kind) {
    case ReceivedCharacterSet::Iso2022:
      ForEachIso2022Piece(text, set, visit);
      return;
    case ReceivedCharacterSet::Gb18030:
    case ReceivedCharacterSet::Gbk:
      ForEachGbPiece(text, set.kind == ReceivedCharacterSet::Gb18030, visit);
      return;
    default:
      ForEachPieceByteByByte(text, visit);
  }
}
