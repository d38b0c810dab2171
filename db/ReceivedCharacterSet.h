// What the Specific Character Set (0008,0005) of a received data set or identifier declares, as
// far as reading its text goes: the one reading that the text's pieces (TextPieces.h), the
// Patient Name's stored form and the conversion into the database's encoding (CharacterSet.h)
// all follow. Below: nothing but the data set model.
#pragma once

#include <cstdint>

class DcmObj;

struct ReceivedCharacterSet {
  enum Kind : uint8_t {  // the kinds from Other on are read for their ASCII (and Latin-1 in G1)
    AsStored,  // no declaration, or the default repertoire declared: the bytes as they are
    Latin1,    // "ISO_IR 100" alone
    Utf8,      // "ISO_IR 192", standing first
    Other,     // another set of one byte per character without code extensions (Greek, ...)
    Iso2022,   // code extensions (an "ISO 2022" term, or several terms, Latin-1 among them or
               // not): escape sequences switch sets in the text
    Gb18030,   // "GB18030" standing first: characters of one, two or four bytes
    Gbk,       // "GBK" standing first: characters of one or two bytes
  };
  constexpr ReceivedCharacterSet(Kind k = AsStored) : kind(k) {}  // NOLINT: a kind is a set
  friend constexpr bool operator==(const ReceivedCharacterSet&,
                                   const ReceivedCharacterSet&) = default;
  // Whether the database reads nothing but ASCII of text in it that has no escape sequence, so
  // that database text written in it must be ASCII to read back as itself.
  constexpr bool OnlyAsciiHeld() const { return kind >= Other && !firstG1Latin1; }

  Kind kind;
  // Iso2022 only: the bytes per character of the sets that the first value of the declaration
  // puts into G0 and G1 (0: none), which hold again at the start of each value and after each
  // delimiter (TextPieces.h).
  uint8_t firstG0Width = 1;
  uint8_t firstG1Width = 0;
  // Iso2022 only: whether G1 holds Latin-1 (ISO-IR 100) at those points, and whether Latin-1 is
  // declared at all, so that its escape sequence puts it into G1. Latin-1 in G1 is read as
  // "ISO_IR 100" is: the database holds its characters as they stand.
  bool firstG1Latin1 = false;
  bool latin1Declared = false;
};

// What (0008,0005) of the data set or identifier declares, as far as conversion goes.
ReceivedCharacterSet DeclaredCharacterSet(const DcmObj& dataSet);
