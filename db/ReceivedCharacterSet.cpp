// What a declaration of the Specific Character Set says about reading text (see
// ReceivedCharacterSet.h).
#include "db/ReceivedCharacterSet.h"

#include <string>
#include <string_view>
#include <vector>

#include "dicom/DcmObj.h"
#include "dicom/Tags.h"
#include "dicom/util/TextUtil.h"

namespace {

// The terms of a declaration, "\"-separated, each without its blanks; an empty first term
// stands for the default repertoire.
std::vector<std::string> DeclaredTerms(const std::string& declared) {
  std::vector<std::string> terms;
  size_t start = 0;
  for (;;) {
    const size_t end = declared.find('\\', start);
    terms.push_back(TrimBlanks(std::string_view(declared).substr(start, end - start)));
    if (end == std::string::npos) return terms;
    start = end + 1;
  }
}

// Latin-1, in its code-extension form or (in a declaration of several terms) not.
bool IsLatin1(const std::string& term) { return term == "ISO 2022 IR 100" || term == "ISO_IR 100"; }

// The default repertoire: an empty term, or ISO-IR 6 in either form.
bool IsDefaultRepertoire(const std::string& term) {
  return term.empty() || term == "ISO_IR 6" || term == "ISO 2022 IR 6";
}

// A declaration with code extensions whose first term is `first`: each value and name component
// starts with the sets that term puts into G0 and G1. `latin1` tells whether Latin-1 is among
// its terms.
ReceivedCharacterSet CodeExtensionsFrom(const std::string& first, bool latin1) {
  ReceivedCharacterSet set = ReceivedCharacterSet::Iso2022;
  set.latin1Declared = latin1;
  // The default repertoire designates nothing into G1. Peers read bytes there before an escape
  // sequence as Latin-1; where the declaration names Latin-1, so does the database, whatever
  // other terms follow.
  if (IsDefaultRepertoire(first)) {
    set.firstG1Width = latin1 ? 1 : 0;
    set.firstG1Latin1 = latin1;
    return set;
  }
  // A set of two bytes per character for G0 belongs after the first term; standing first, it
  // is read as peers read it, with ASCII in G0 until its escape sequence: an ASCII Patient ID or
  // UID under such a declaration stays ASCII.
  if (first == "ISO 2022 IR 87" || first == "ISO 2022 IR 159") return set;  // nothing in G1
  if (first == "ISO 2022 IR 149" || first == "ISO 2022 IR 58") {
    set.firstG1Width = 2;
  } else {
    // JIS X 0201 (Romaji in G0, katakana in G1) and the sets of one byte per character
    set.firstG1Width = 1;
    set.firstG1Latin1 = IsLatin1(first);
  }
  return set;
}

}  // namespace

ReceivedCharacterSet DeclaredCharacterSet(const DcmObj& dataSet) {
  const std::vector<std::string> terms =
      DeclaredTerms(dataSet.GetString(tag::kSpecificCharacterSet));
  // UTF-8, GB18030 and GBK allow no code extensions (PS3.3 C.12.1.1.2). Standing first, one of
  // them is what the text is written in, whatever terms follow it, as peers read such a
  // declaration: read in another way, a GB18030 trail byte 0x5E would be taken for a "^".
  const std::string& first = terms.front();
  if (first == "ISO_IR 192") return ReceivedCharacterSet::Utf8;
  if (first == "GB18030") return ReceivedCharacterSet::Gb18030;
  if (first == "GBK") return ReceivedCharacterSet::Gbk;
  if (terms.size() == 1 && first == "ISO_IR 100") return ReceivedCharacterSet::Latin1;
  // Otherwise the default repertoire (no term, or an empty one) with, at most, Latin-1 in its
  // code-extension form; any other term is a set the database does not read, alone or with
  // code extensions.
  bool latin1 = false, other = false, extended = terms.size() > 1;
  for (const std::string& term : terms) {
    extended = extended || term.starts_with("ISO 2022");
    if (IsLatin1(term))
      latin1 = true;
    else if (!IsDefaultRepertoire(term))
      other = true;
  }
  if (other && !extended) return ReceivedCharacterSet::Other;
  if (!other && !latin1) return ReceivedCharacterSet::AsStored;
  // Code extensions, Latin-1 beside the default repertoire alone among them: its letters are
  // read from the start of each value, whether or not its escape sequence comes first.
  return CodeExtensionsFrom(first, latin1);
}
