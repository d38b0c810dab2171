// libFuzzer target: a Patient Name and two Patient IDs in the Specific Character Set they are
// declared in, read as registration (received or imported) and a C-FIND key read them: the
// declaration, the text piece by piece, the name's tidy and the conversion into the index's
// encoding. The input is the declaration, a NUL, the name, a NUL, the first Patient ID, a NUL
// and the second one. Beyond no crash and no undefined behaviour, it requires what the index
// needs of the text it holds, whatever was sent:
// - nothing of an escape sequence: no ESC (0x1B) in any text the index would hold, in any set;
// - the index's own form: read as the set a C-FIND answer declares for it (ISO_IR 100) the text
//   is itself and wholly held, and in a set whose letters the index does not read it is ASCII
//   (unless an escape sequence brought in a set it reads);
// - a conversion never makes text longer, and DatabaseHolds agrees with the "?" it made;
// - the tidy turns no byte but a "^" into anything (a blank), takes away only blanks and "^" at
//   the ends, and a tidied name tidies to itself (a stored file imported again keeps its name);
// - an ESC in a set without code extensions never takes a delimiter ("\", "^", "=") or a blank
//   along: in a set read byte by byte (neither code extensions nor GB18030 and GBK) every one
//   of them stays in the index, and the tidy leaves no "^";
// - two Patient IDs the writers keep and that read differently are indexed differently: two
//   patients never become one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/CharacterSet.h"
#include "db/LocalQuery.h"
#include "db/PatientName.h"
#include "db/StoreNames.h"
#include "db/StudyInfo.h"
#include "db/TextPieces.h"
#include "db/dbInsert.h"
#include "dicom/DcmObj.h"
#include "dicom/DcmTag.h"
#include "dicom/TagKeyOps.h"
#include "dicom/Tags.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The next NUL-separated field of the input (the rest when there is no NUL).
std::string_view NextField(std::string_view& input) {
  const size_t nul = input.find('\0');
  const std::string_view field = input.substr(0, nul);
  input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  return field;
}

size_t Count(std::string_view text, char c) {
  size_t n = 0;
  for (char b : text) n += b == c;
  return n;
}

bool IsDelimiterOrBlank(char c) { return c == '\\' || c == '^' || c == '=' || c == ' '; }

// A set without code extensions whose text is read byte by byte but for escape sequences: its
// characters of several bytes (UTF-8's) hold no ASCII byte.
bool ReadByteByByte(ReceivedCharacterSet set) {
  return set.kind != ReceivedCharacterSet::Iso2022 && set.kind != ReceivedCharacterSet::Gb18030 &&
         set.kind != ReceivedCharacterSet::Gbk;
}

// In a set without code extensions no piece that an ESC begins holds a delimiter or a blank: the
// name keeps its parts and its words whatever stands after an ESC.
void RequireEscapesTakeNoDelimiter(std::string_view text, ReceivedCharacterSet declared) {
  if (declared.kind == ReceivedCharacterSet::Iso2022) return;
  ForEachTextPiece(text, declared, [](std::string_view bytes, TextPiece) {
    if (bytes.front() != '\x1B') return;
    for (char c : bytes)
      Require(!IsDelimiterOrBlank(c), "an ESC took a delimiter or a blank along");
  });
}

// What the index would hold of the text, checked for the index's form.
void RequireIndexForm(std::string_view text, ReceivedCharacterSet declared) {
  const std::string held = ToDatabaseText(text, declared);
  Require(held.find('\x1B') == std::string::npos, "an ESC in indexed text");
  Require(held.size() <= text.size(), "a conversion lengthened the text");
  if (Count(text, '?') == 0)
    Require(DatabaseHolds(text, declared) == (Count(held, '?') == 0),
            "DatabaseHolds disagrees with the \"?\" of the conversion");
  if (declared != ReceivedCharacterSet::AsStored) {
    Require(ToDatabaseText(held, ReceivedCharacterSet::Latin1) == held &&
                DatabaseHolds(held, ReceivedCharacterSet::Latin1),
            "indexed text is not what an ISO_IR 100 answer reads as itself");
  } else {
    Require(ToDatabaseText(held, declared) == held, "undeclared indexed text converts again");
  }
  RequireEscapesTakeNoDelimiter(text, declared);
  if (ReadByteByByte(declared))
    for (char c : {'\\', '^', '=', ' '})
      Require(Count(held, c) == Count(text, c), "a delimiter or a blank is lost in the index");
  // Only an escape sequence to Latin-1 (where it is declared) brings such a set's letters in.
  if (declared.OnlyAsciiHeld() && text.find('\x1B') == std::string_view::npos)
    for (char c : held) Require(static_cast<uint8_t>(c) < 0x80, "a letter the index cannot read");
}

bool IsBlankOrCaret(char c) { return c == ' ' || c == '^'; }

// The tidy of `name` changed no byte but a "^" (into a blank) and took only blanks and "^" away
// at its ends.
void RequireOnlyCaretsAndEndsChanged(std::string_view name, std::string_view tidied) {
  Require(tidied.size() <= name.size(), "the tidy lengthened the name");
  const auto matchesAt = [&](size_t start) {
    for (size_t i = 0; i < tidied.size(); ++i) {
      const char sent = name[start + i];
      if (tidied[i] != sent && !(tidied[i] == ' ' && sent == '^')) return false;
    }
    for (size_t i = 0; i < name.size(); ++i)
      if ((i < start || i >= start + tidied.size()) && !IsBlankOrCaret(name[i])) return false;
    return true;
  };
  for (size_t start = 0; start + tidied.size() <= name.size(); ++start) {
    if (matchesAt(start)) return;
    if (!IsBlankOrCaret(name[start])) break;  // only blanks and "^" may go before the name
  }
  Require(false, "the tidy changed a byte other than a \"^\" or took away more than the ends");
}

void FillDataSet(DcmObj& dataSet, std::string_view declaration, std::string_view name,
                 std::string_view patientId) {
  dataSet.Insert(NewTag(tag::kSpecificCharacterSet, std::string(declaration), "CS"));
  dataSet.Insert(NewTag(tag::kPatientName, std::string(name), "PN"));
  dataSet.Insert(NewTag(tag::kPatientID, std::string(patientId), "LO"));
}

void CheckName(const DcmObj& dataSet, ReceivedCharacterSet declared) {
  const std::string name = dataSet.GetString(tag::kPatientName);
  const std::string tidied = StoredPatientName(name, declared);
  RequireOnlyCaretsAndEndsChanged(name, tidied);
  Require(StoredPatientName(tidied, declared) == tidied, "a tidied name tidies otherwise");
  if (ReadByteByByte(declared)) Require(Count(tidied, '^') == 0, "the tidy left a \"^\"");
  RequireIndexForm(name, declared);
  RequireIndexForm(tidied, declared);
  // The Study row's name, as registration reads and inserts it.
  StudyInfo study;
  study.ReadDCOWithStoredName(dataSet, declared);
  Require(StoredText(study.PatientName, declared).find('\x1B') == std::string::npos,
          "an ESC in the Study row's name");
  // The same name as a STUDY-level C-FIND key.
  DcmTag key(tag::kPatientName.group, tag::kPatientName.element, name, "PN");
  Require(PrepareStudyValue(key, declared).find('\x1B') == std::string::npos,
          "an ESC in a Patient Name key");
}

// The Patient ID's text as registration compares and converts it, or nothing when a writer
// refuses the object for it.
bool KeptPatientId(const DcmObj& dataSet, ReceivedCharacterSet declared, std::string& id) {
  std::string key, value;
  if (FindUnkeepableIdentityKey(dataSet, declared, key, value)) return false;
  StudyInfo study;
  study.ReadDCO(dataSet);
  id = study.PatientID;
  RequireIndexForm(id, declared);
  return true;
}

}  // namespace

// Undefined behaviour ends the run as a crash does, instead of a report the run goes past.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view declaration = NextField(input);
  const std::string_view name = NextField(input);
  const std::string_view firstId = NextField(input);
  const std::string_view secondId = NextField(input);
  DcmObj first, second;
  FillDataSet(first, declaration, name, firstId);
  FillDataSet(second, declaration, name, secondId);
  const ReceivedCharacterSet declared = DeclaredCharacterSet(first);
  CheckName(first, declared);
  std::string firstKept, secondKept;
  if (KeptPatientId(first, declared, firstKept) && KeptPatientId(second, declared, secondKept) &&
      firstKept != secondKept)
    Require(ToDatabaseText(firstKept, declared) != ToDatabaseText(secondKept, declared),
            "two kept Patient IDs are one in the index");
  return 0;
}
