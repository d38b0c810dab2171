// Text read in the character set its data set declares, piece by piece: what in it is ASCII that
// the database holds as it stands, what is an escape sequence, and what is a character of another
// set, however many bytes it takes. The Patient Name's stored form and the conversion into the
// database's encoding both read text so, so that a byte of a character of two or four bytes is
// never taken for a "^" or an ASCII letter, nor a byte of an escape sequence for a letter.
#pragma once

#include <functional>
#include <string_view>

#include "db/ReceivedCharacterSet.h"

enum class TextPiece {
  Byte,     // one byte that stands for itself: ASCII in a set of one byte per character there,
            // or any other byte of a set without code extensions, which is read byte by byte
  Escape,   // an escape sequence of code extensions (no text of its own)
  Foreign,  // a character beyond ASCII in a set that only holds its ASCII, bytes that begin no
            // character of the set (a cut or malformed one), or an escape sequence in a set
            // without code extensions, which has none, or an ESC there that begins none: its
            // bytes are no letters of that set
  Latin1,   // a character of Latin-1 in G1 (one byte from 0xA0), which the database holds as it
            // stands
};

// Calls `visit` with the bytes of each piece of the text, in order. Iso2022 text has Escape
// pieces; text in any other set has none, and each escape sequence in it (ESC, at least one byte
// 0x21 to 0x2F, and a final byte 0x30 to 0x7E that is no "\", "^" or "=") is a Foreign piece, as
// is each other ESC alone: the bytes after it are read as text, a delimiter as a delimiter. Beyond
// those, Gb18030 and Gbk text has a Foreign piece per character beyond ASCII, Iso2022 text a
// Foreign or Latin1 piece per character beyond ASCII, and every other set's text one Byte piece per
// byte (an ASCII byte in UTF-8 and in a set of one byte per character is always that character).
//
// Code extensions: at the start of the text, and after each control character and each "\",
// "^" and "=" read in a set of one byte per character, G0 and G1 hold again the sets of the
// first value of the declaration (a writer has to return to them before such a delimiter). A
// byte from 0x21 to 0x7E is read in G0 and a byte from 0xA0 in G1, one or two bytes per
// character as the set held there takes; a blank and a control character are themselves in
// every set. G1 holds Latin-1 where the declaration's first value puts it there (or, being the
// default repertoire, leaves G1 to Latin-1 named after it), or after its escape sequence (ESC
// 0x2D 0x41) when the declaration names it.
void ForEachTextPiece(std::string_view text, ReceivedCharacterSet set,
                      const std::function<void(std::string_view bytes, TextPiece piece)>& visit);
