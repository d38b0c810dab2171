// Received text into the database's one encoding: the shared characters of Windows-1252 and
// Latin-1, everything else "?". Registration converts by the data set's declaration and leaves
// the data set's own bytes alone.
#include <gtest/gtest.h>

#include "db/CharacterSet.h"
#include "db/LocalQuery.h"
#include "db/PatientName.h"
#include "db/Register.h"
#include "db/SQLdb.h"
#include "db/StoreNames.h"
#include "dicom/DcmObj.h"
#include "tests/db/DbTestSupport.h"

namespace {

struct ConversionCase {
  const char* what;
  ReceivedCharacterSet from;
  std::string text;
  std::string stored;
};

const ConversionCase kConversions[] = {
    {"umlauts in UTF-8", ReceivedCharacterSet::Utf8, "M\xC3\x9CLLER^J\xC3\x96RG",
     "M\xDCLLER^J\xD6RG"},
    {"the last shared character", ReceivedCharacterSet::Utf8, "\xC3\xBF", "\xFF"},
    {"a no-break space", ReceivedCharacterSet::Utf8, "\xC2\xA0", "\xA0"},
    {"euro sign, only Windows-1252 has it", ReceivedCharacterSet::Utf8, "5\xE2\x82\xAC", "5?"},
    {"a C1 control", ReceivedCharacterSet::Utf8,
     "A\xC2\x85"
     "B",
     "A?B"},
    {"Polish L", ReceivedCharacterSet::Utf8, "\xC5\x81UKASZ", "?UKASZ"},
    {"four bytes, one character", ReceivedCharacterSet::Utf8, "\xF0\x9F\x98\x80!", "?!"},
    {"lone continuation byte", ReceivedCharacterSet::Utf8,
     "A\x80"
     "B",
     "A?B"},
    {"truncated at the end", ReceivedCharacterSet::Utf8, "AB\xC3", "AB?"},
    {"truncated before ASCII", ReceivedCharacterSet::Utf8,
     "\xE2\x82"
     "A",
     "?A"},
    {"overlong slash", ReceivedCharacterSet::Utf8, "\xC0\xAF", "?"},
    {"overlong in three bytes", ReceivedCharacterSet::Utf8, "\xE0\x81\x81", "?"},
    {"surrogate", ReceivedCharacterSet::Utf8, "\xED\xA0\x80", "?"},
    {"beyond U+10FFFF", ReceivedCharacterSet::Utf8, "\xF4\x90\x80\x80", "?"},
    {"no lead byte at all", ReceivedCharacterSet::Utf8, "\xFF\xFE", "??"},
    {"Latin-1 letters stay", ReceivedCharacterSet::Latin1,
     "GR\xC5"
     "BERG^S\xD8REN",
     "GR\xC5"
     "BERG^S\xD8REN"},
    {"Latin-1 C1 byte the browser would misread", ReceivedCharacterSet::Latin1, "K\x85NIG",
     "K?NIG"},
    {"undeclared bytes stay", ReceivedCharacterSet::AsStored, "K\x85\xC3\x9C", "K\x85\xC3\x9C"},
    // Greek capital epsilon in ISO 8859-7 is the byte of Latin-1's A with ring: kept as it
    // stands, it would read, and match, as another name.
    {"Greek in another declared set", ReceivedCharacterSet::Other, "\xC5\xEB\xEB^A", "???^A"},
    // An escape sequence in a set without code extensions, which has none, stayed in the index
    // (its ESC as "?" in a set the database does not read): it is one "?" now.
    {"an escape in a set without code extensions", ReceivedCharacterSet::Other, "A\x1B(B", "A?"},
    {"kanji between escapes in Latin-1", ReceivedCharacterSet::Latin1, "K\xD6\x1B$B:3ED\x1B(B",
     "K\xD6?:3ED?"},
    {"kanji between escapes in UTF-8", ReceivedCharacterSet::Utf8, "\xC3\x96\x1B$B:3ED\x1B(B",
     "\xD6?:3ED?"},
    {"kanji between escapes, undeclared", ReceivedCharacterSet::AsStored, "\x85\x1B$B:3ED\x1B(B",
     "\x85?:3ED?"},
    // An ESC that begins no whole escape sequence (at least one intermediate byte 0x21 to 0x2F,
    // then a final byte 0x30 to 0x7E other than a delimiter) took the bytes after it along, a
    // blank, a letter or a delimiter among them: "Wang\x1B Li" was indexed "Wang?i". Now the ESC
    // alone is the "?", and what follows it is text.
    {"a cut escape", ReceivedCharacterSet::Latin1, "A\x1B$", "A?$"},
    {"an escape that ends in no final byte", ReceivedCharacterSet::Utf8, "A\x1B$\xC3\x96",
     "A?$\xD6"},
    {"an ESC before a blank", ReceivedCharacterSet::Gb18030, "Wang\x1B Li", "Wang? Li"},
    {"an ESC before a blank and an intermediate byte", ReceivedCharacterSet::Utf8, "A\x1B $B",
     "A? $B"},
    {"an ESC before a letter", ReceivedCharacterSet::Utf8, "Wang\x1BLi", "Wang?Li"},
    {"an ESC before a \"^\"", ReceivedCharacterSet::Utf8, "Smith\x1B^John", "Smith?^John"},
    {"an ESC before a \"=\"", ReceivedCharacterSet::Latin1, "A\x1B=B", "A?=B"},
    {"an ESC before a \"\\\"", ReceivedCharacterSet::AsStored, "A\x1B\\B", "A?\\B"},
    {"a delimiter after an intermediate byte", ReceivedCharacterSet::Gbk, "A\x1B(^B", "A?(^B"},
    {"an ESC at the end", ReceivedCharacterSet::Other, "A\x1B", "A?"},
    {"an ESC before an escape", ReceivedCharacterSet::Utf8, "A\x1B\x1B(BC", "A??C"},
    {"two intermediate bytes", ReceivedCharacterSet::Latin1, "A\x1B$)C\xB1", "A?\xB1"},
    {"ASCII of another declared set", ReceivedCharacterSet::Other, "DOE^JOHN", "DOE^JOHN"},
    {"ASCII is ASCII", ReceivedCharacterSet::Utf8, "DOE^JOHN 1.2.3", "DOE^JOHN 1.2.3"},
};

TEST(CharacterSet, ReceivedTextBecomesTheDatabasesEncoding) {
  for (const ConversionCase& c : kConversions) {
    EXPECT_EQ(ToDatabaseText(c.text, c.from), c.stored) << c.what;
    // No text above holds a "?" of its own: each one in the stored form was made by the
    // conversion.
    EXPECT_EQ(DatabaseHolds(c.text, c.from), c.stored.find('?') == std::string::npos) << c.what;
  }
  EXPECT_TRUE(DatabaseHolds("WHO?", ReceivedCharacterSet::Utf8));
}

TEST(CharacterSet, DeclarationsThatAreConverted) {
  struct Case {
    const char* declared;  // nullptr: no (0008,0005)
    ReceivedCharacterSet read;
  } cases[] = {{"ISO_IR 192", ReceivedCharacterSet::Utf8},
               {"ISO_IR 100", ReceivedCharacterSet::Latin1},
               // Latin-1 in G1: converted as ISO_IR 100 is (LatinOneInG1ConvertsAsItsTwin).
               {"ISO 2022 IR 100", ReceivedCharacterSet::Iso2022},
               {"ISO 2022 IR 6\\ISO 2022 IR 100", ReceivedCharacterSet::Iso2022},
               {"\\ISO 2022 IR 100", ReceivedCharacterSet::Iso2022},
               {"ISO_IR 144", ReceivedCharacterSet::Other},
               {"ISO_IR 126", ReceivedCharacterSet::Other},
               {"ISO 2022 IR 6\\ISO 2022 IR 87", ReceivedCharacterSet::Iso2022},
               {"ISO 2022 IR 100\\ISO 2022 IR 126", ReceivedCharacterSet::Iso2022},
               {"GB18030", ReceivedCharacterSet::Gb18030},
               {"GBK", ReceivedCharacterSet::Gbk},
               // Sets that allow no code extensions: standing first, whatever follows them.
               {"GB18030\\GB18030", ReceivedCharacterSet::Gb18030},
               {"GBK\\GBK", ReceivedCharacterSet::Gbk},
               {"GB18030\\ISO 2022 IR 87", ReceivedCharacterSet::Gb18030},
               {"ISO_IR 192\\ISO 2022 IR 87", ReceivedCharacterSet::Utf8},
               {"ISO_IR 192\\ISO_IR 192", ReceivedCharacterSet::Utf8},
               {"ISO_IR 6", ReceivedCharacterSet::AsStored},
               {"ISO 2022 IR 6", ReceivedCharacterSet::AsStored},
               {"", ReceivedCharacterSet::AsStored},
               {nullptr, ReceivedCharacterSet::AsStored}};
  for (const Case& c : cases) {
    DcmObj dataSet;
    if (c.declared) dataSet.Insert(new DcmTag(0x0008, 0x0005, std::string(c.declared), "CS"));
    EXPECT_EQ(DeclaredCharacterSet(dataSet).kind, c.read.kind)
        << (c.declared ? c.declared : "none");
  }
  EXPECT_TRUE(HasBytesAbove7F("M\xDCLLER"));
  EXPECT_FALSE(HasBytesAbove7F("MUELLER"));
}

ReceivedCharacterSet Declared(const char* declaration) {
  DcmObj dataSet;
  dataSet.Insert(new DcmTag(0x0008, 0x0005, std::string(declaration), "CS"));
  return DeclaredCharacterSet(dataSet);
}

// Names in sets of several bytes per character or with code extensions: the stored form (the
// name the stored file carries) turns only the name's own "^" into blanks, and the database
// holds one "?" per character beyond ASCII and nothing of an escape sequence. The first six are
// the names of pydicom's chrH31, chrH32, chrI2, chrJapMulti, chrKoreanMulti and chrX2.
// "Ou^Jiwei=\xE5\x8D\x80^\xE7\xB9\xBC\xE5\x81\x89" in GB18030 (and GBK), whose first two characters
// end in 0x5E, and its stored form.
const std::string kOuJiwei = "Ou^Jiwei=\x85^^\xC0^\x82\xA5";
const std::string kOuJiweiStored = "Ou Jiwei=\x85^ \xC0^\x82\xA5";

struct NameCase {
  const char* what;
  const char* declared;
  std::string sent;
  std::string stored;  // StoredPatientName
  std::string held;    // ToDatabaseText of the stored form
};

const NameCase kNames[] = {
    {"Japanese, JIS X 0208 in G0 (\xE3\x81\xBE is 0x24 0x5E)", "\\ISO 2022 IR 87",
     "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B",
     "Yamada Tarou=\x1B$B;3ED\x1B(B \x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B \x1B$B$?$m$&\x1B(B",
     "Yamada Tarou=?? ?"
     "?=??? ???"},
    {"Japanese after JIS X 0201", "ISO 2022 IR 13\\ISO 2022 IR 87",
     "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J^"
     "\x1B$B$?$m$&\x1B(J",
     "\xD4\xCF\xC0\xDE \xC0\xDB\xB3=\x1B$B;3ED\x1B(J \x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J "
     "\x1B$B$?$m$&\x1B(J",
     "???? ?"
     "?"
     "?=?? ?"
     "?=??? ???"},
    {"Korean, KS X 1001 in G1 while G0 stays ASCII", "\\ISO 2022 IR 149",
     "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF",
     "Hong Gildong=\x1B$)C\xFB\xF3 \x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB \x1B$)C\xB1\xE6\xB5\xBF",
     "Hong Gildong=? ?"
     "?=? ??"},
    {"a name that begins with an escape", "\\ISO 2022 IR 87",
     "\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B ", "\x1B$B$d$^$@\x1B(B \x1B$B$?$m$&\x1B(B", "??? ???"},
    {"Korean that begins with an escape", "\\ISO 2022 IR 149",
     "\x1B$)C\xB1\xE8\xC8\xF1\xC1\xDF\x1B(B ", "\x1B$)C\xB1\xE8\xC8\xF1\xC1\xDF\x1B(B", "???"},
    {"GB18030", "GB18030",
     "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=", "Wang XiaoDong=\xCD\xF5 \xD0\xA1\xB6\xAB=",
     "Wang XiaoDong=? ?"
     "?="},
    // Katakana "\xE3\x83\x9E" is 0x25 0x5E; "\xE5\x8D\x80" and "\xE4\xB9\x9B" end in 0x5E in
    // GB18030 and GBK; "\xC3\x84" takes four bytes in GB18030.
    {"katakana ending in 0x5E", "ISO 2022 IR 6\\ISO 2022 IR 87",
     "\x1B$B%^%5%@\x1B(B^\x1B$B%?%m%&\x1B(B", "\x1B$B%^%5%@\x1B(B \x1B$B%?%m%&\x1B(B", "??? ???"},
    {"GB18030 trail bytes 0x5E, four bytes", "GB18030", "Ou^Yi=\x85^^\x81^\x81\x30\x87\x32^",
     "Ou Yi=\x85^ \x81^\x81\x30\x87\x32", "Ou Yi=? ??"},
    {"GBK trail bytes 0x5E", "GBK", "\x85^^\x81^", "\x85^ \x81^", "? ?"},
    // A declaration whose first term is GB18030 or GBK was read as code extensions, so the trail
    // bytes 0x5E of "\xE5\x8D\x80" and "\xE7\xB9\xBC" became blanks in the stored file.
    // Such a set allows no code extensions: it is the declaration, whatever terms follow it.
    {"GB18030 declared twice", "GB18030\\GB18030", kOuJiwei, kOuJiweiStored, "Ou Jiwei=? ??"},
    {"GBK declared twice", "GBK\\GBK", kOuJiwei, kOuJiweiStored, "Ou Jiwei=? ??"},
    {"GB18030 before a set of code extensions", "GB18030\\ISO 2022 IR 87", kOuJiwei, kOuJiweiStored,
     "Ou Jiwei=? ??"},
    {"UTF-8 before a set of code extensions", "ISO_IR 192\\ISO 2022 IR 87",
     "M\xC3\xBCller^J\xC3\xB6rg", "M\xC3\xBCller J\xC3\xB6rg", "M\xFCller J\xF6rg"},
    {"JIS X 0212 in G0", "\\ISO 2022 IR 159", "\x1B$(D\x30^\x1B(B^A", "\x1B$(D\x30^\x1B(B A",
     "? A"},
    {"Greek after an escape", "ISO 2022 IR 100\\ISO 2022 IR 126", "A^\x1B-F\xC5\xEB",
     "A \x1B-F\xC5\xEB", "A ??"},
    // Latin-1 in G1 was read as a set the database does not hold: "M\xFCller" was "M?ller".
    {"Latin-1 in G1 beside kanji", "ISO 2022 IR 100\\ISO 2022 IR 87",
     "M\xFCller^J\xF6rg=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B",
     "M\xFCller J\xF6rg=\x1B$B;3ED\x1B(B \x1B$BB@O:\x1B(B", "M\xFCller J\xF6rg=?? ??"},
    // After the default repertoire it still was.
    {"Latin-1 after an empty first term, beside kanji", "\\ISO 2022 IR 100\\ISO 2022 IR 87",
     "M\xFCller^J\xF6rg=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B",
     "M\xFCller J\xF6rg=\x1B$B;3ED\x1B(B \x1B$BB@O:\x1B(B", "M\xFCller J\xF6rg=?? ??"},
    {"Latin-1 after ISO 2022 IR 6, beside kanji", "ISO 2022 IR 6\\ISO 2022 IR 100\\ISO 2022 IR 87",
     "M\xFCller^J\xF6rg=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B",
     "M\xFCller J\xF6rg=\x1B$B;3ED\x1B(B \x1B$BB@O:\x1B(B", "M\xFCller J\xF6rg=?? ??"},
    {"Latin-1 again after its escape", "ISO 2022 IR 100\\ISO 2022 IR 126",
     "\xC4^\x1B-F\xC4\x1B-A\xC4", "\xC4 \x1B-F\xC4\x1B-A\xC4", "\xC4 ?\xC4"},
    {"Latin-1 after its escape, declared second", "ISO 2022 IR 13\\ISO 2022 IR 100",
     "\xC4\x1B-A\xC4\x1B)I^\xC4", "\xC4\x1B-A\xC4\x1B)I \xC4", "?\xC4 ?"},
    // An escape sequence in a set without code extensions stayed in the index and in every
    // C-FIND answer; the stored name keeps it.
    {"an escape in GB18030", "GB18030", "Wang^Xiao=\x1B$B:3ED\x1B(B", "Wang Xiao=\x1B$B:3ED\x1B(B",
     "Wang Xiao=?:3ED?"},
    {"an escape in GBK after a trail byte 0x5E", "GBK", "\x85^\x1B(B^A", "\x85^\x1B(B A", "?? A"},
    {"an escape in UTF-8", "ISO_IR 192", "M\xC3\xBCller^\x1B$B:3ED\x1B(B",
     "M\xC3\xBCller \x1B$B:3ED\x1B(B", "M\xFCller ?:3ED?"},
    {"an escape in Latin-1", "ISO_IR 100", "M\xFCller^\x1B$B:3ED\x1B(B",
     "M\xFCller \x1B$B:3ED\x1B(B", "M\xFCller ?:3ED?"},
    {"an escape in the default repertoire", "", "Wang^\x1B$B:3ED\x1B(B", "Wang \x1B$B:3ED\x1B(B",
     "Wang ?:3ED?"},
    // An ESC that begins no whole escape sequence there took a delimiter after it along: the
    // stored name kept its "^", and the index lost the break between the name's parts.
    {"an ESC before a \"^\" in UTF-8", "ISO_IR 192", "Smith\x1B^John", "Smith\x1B John",
     "Smith? John"},
    {"an ESC before a blank in GB18030", "GB18030", "Wang\x1B Li", "Wang\x1B Li", "Wang? Li"},
    {"an ESC before a \"=\" in Latin-1", "ISO_IR 100", "M\xFCller\x1B=^J\xF6rg",
     "M\xFCller\x1B= J\xF6rg", "M\xFCller?= J\xF6rg"},
    {"an ESC before a \"^\" after a trail byte 0x5E in GBK", "GBK", "\x85^\x1B^A", "\x85^\x1B A",
     "?? A"},
    {"an intermediate byte, then a \"^\"", "", "Wang\x1B(^Li", "Wang\x1B( Li", "Wang?( Li"},
    {"Latin-1's escape where it is not declared", "\\ISO 2022 IR 87", "A\x1B-A\xC4", "A\x1B-A\xC4",
     "A?"},
    {"a two-byte set as the first term: ASCII until its escape", "ISO 2022 IR 87",
     "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B",
     "Yamada Tarou=\x1B$B;3ED\x1B(B \x1B$BB@O:\x1B(B", "Yamada Tarou=?? ??"},
    {"likewise JIS X 0212", "ISO 2022 IR 159", "Sato^A", "Sato A", "Sato A"},
    {"cut escape and cut characters", "\\ISO 2022 IR 87", "A^B\x1B$", "A B\x1B$", "A B?"},
    {"a lead byte without its trail", "GB18030", "A^\x81", "A \x81", "A ?"},
    {"a cut character of two bytes", "\\ISO 2022 IR 87", "\x1B$B;", "\x1B$B;", "?"},
    {"one-byte sets keep their behaviour", "ISO_IR 126", " \xC5\xEB^A^^ ", "\xC5\xEB A", "?? A"},
    {"so does Latin-1", "ISO_IR 100", "M\xDCLLER^J\xD6RG^", "M\xDCLLER J\xD6RG",
     "M\xDCLLER J\xD6RG"},
};

TEST(CharacterSet, NamesAreReadInTheirOwnSet) {
  for (const NameCase& c : kNames) {
    const ReceivedCharacterSet declared = Declared(c.declared);
    const std::string stored = StoredPatientName(c.sent, declared);
    EXPECT_EQ(stored, c.stored) << c.what;
    EXPECT_EQ(ToDatabaseText(stored, declared), c.held) << c.what;
    EXPECT_EQ(DatabaseHolds(stored, declared), c.held.find('?') == std::string::npos) << c.what;
  }
  // After a delimiter G1 holds katakana again, one byte per character.
  EXPECT_EQ(ToDatabaseText("\x1B$)C\xB1\xE8^\xD4\xCF", Declared("ISO 2022 IR 13\\ISO 2022 IR 149")),
            "?^??");
  // An escape to ASCII alone is no character: the text is held.
  EXPECT_TRUE(DatabaseHolds("\x1B(BYamada*", Declared("\\ISO 2022 IR 87")));
}

// Text of every byte but ESC: each value of a declaration reads it from the start in the sets
// of the declaration's first term.
std::string EveryByteButEscape() {
  std::string text;
  for (int c = 0x00; c <= 0xFF; ++c)
    if (c != 0x1B) text += static_cast<char>(c);
  return text;
}

// A set of one byte per character put into G1 by its code-extension form converts as the same
// set declared alone: Latin-1 (ISO-IR 100) whose letters the database holds, and every other,
// whose letters it does not, whether the set stands first or after the default repertoire (an
// empty first term or ISO 2022 IR 6; pydicom reads Latin-1 there too). Latin-1 in G1 was read as
// a set the database does not hold, so a Patient ID "\xD6" "12348" under "ISO 2022 IR 100\ISO
// 2022 IR 87" was refused, and "M\xFCller" indexed "M?ller"; after the default repertoire, with
// kanji beside it, it still was.
TEST(CharacterSet, SetsOfOneByteInG1ConvertAsTheirTwins) {
  const std::string text = EveryByteButEscape();
  for (const char* number :
       {"100", "101", "109", "110", "126", "127", "138", "144", "148", "13", "166", "203"}) {
    const std::string alone = std::string("ISO_IR ") + number;
    const std::string extended = std::string("ISO 2022 IR ") + number;
    const std::string twin = ToDatabaseText(text, Declared(alone.c_str()));
    for (const std::string& declaration :
         {extended, extended + "\\ISO 2022 IR 87", extended + "\\ISO 2022 IR 149", "\\" + extended,
          "\\" + extended + "\\ISO 2022 IR 87", "ISO 2022 IR 6\\" + extended,
          "ISO 2022 IR 6\\" + extended + "\\ISO 2022 IR 87",
          "ISO 2022 IR 6\\" + extended + "\\ISO 2022 IR 149"}) {
      const ReceivedCharacterSet read = Declared(declaration.c_str());
      EXPECT_EQ(ToDatabaseText(text, read), twin) << declaration;
      EXPECT_EQ(DatabaseHolds(text, read), DatabaseHolds(text, Declared(alone.c_str())))
          << declaration;
      EXPECT_EQ(read.OnlyAsciiHeld(), Declared(alone.c_str()).OnlyAsciiHeld()) << declaration;
    }
  }
  EXPECT_EQ(ToDatabaseText("\x1B-A\xD6"
                           "12348",
                           Declared("ISO 2022 IR 100")),
            "\xD6"
            "12348");
}

class CharacterSetRegistration : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    CreateStudyDatabase();
  }
};

// A UTF-8 name was registered as its bytes, so the browser and every C-FIND response showed each
// umlaut as two wrong characters.
TEST_F(CharacterSetRegistration, TextColumnsAreConvertedAndTheDataSetKeepsItsBytes) {
  const std::string utf8Name = "M\xC3\x9CLLER^J\xC3\x96RG";
  DcmObj object;
  MakeObject(object, "1.2.50", "1.2.50.1", "1.2.50.1.1",
             {{0x0008, 0x0005, "ISO_IR 192"},
              {0x0010, 0x0010, utf8Name},
              {0x0008, 0x1030, "\xC3\x89TUDE \xE2\x82\xAC"},
              {0x0008, 0x103E, "S\xC3\xA9rie"}});
  ASSERT_TRUE(RegisterinDB("PEER", object, "20240105", MakeStudyFolderName(object),
                           MakeSeriesFolderName(object)));
  // hex() shows the stored bytes themselves, whatever the shell's locale does with them.
  // The name in its stored form too: "^" a blank.
  EXPECT_EQ(Sqlite("SELECT hex(PatientName), hex(StudyDescription) FROM Study"),
            std::vector<std::string>{"4DDC4C4C4552204AD65247|C954554445203F"});
  EXPECT_EQ(Sqlite("SELECT hex(SeriesDescription) FROM Series"),
            std::vector<std::string>{"53E9726965"});
  EXPECT_EQ(object.GetString(0x0010, 0x0010), utf8Name);
  EXPECT_EQ(object.GetString(0x0008, 0x0005), "ISO_IR 192");
}

// Keys were compared as the bytes the peer sent, whatever its identifier declared, so a peer
// writing UTF-8 found nothing for a name registered from UTF-8 or Latin-1. A key now goes
// through the conversion registered text went through; an undeclared key is its bytes as ever.
TEST_F(CharacterSetRegistration, KeysAreConvertedAsRegisteredTextWas) {
  DcmObj utf8, latin1;
  MakeObject(utf8, "1.2.51", "1.2.51.1", "1.2.51.1.1",
             {{0x0008, 0x0005, "ISO_IR 192"},
              {0x0010, 0x0010, "M\xC3\x9CLLER^J\xC3\x96RG"},
              {0x0008, 0x1030, "\xC3\x89TUDE \xE2\x82\xAC"},
              {0x0008, 0x103E, "S\xC3\xA9rie"}});
  MakeObject(latin1, "1.2.52", "1.2.52.1", "1.2.52.1.1",
             {{0x0008, 0x0005, "ISO_IR 100"}, {0x0010, 0x0010, "M\xDCLLER^ANNA"}});
  // Two patients whose names the database cannot hold (stored as "?" runs), and one whose
  // undeclared bytes are stored as they stand, a Windows-1252 ellipsis among them.
  DcmObj greek, cyrillic, undeclared;
  MakeObject(greek, "1.2.54", "1.2.54.1", "1.2.54.1.1",
             {{0x0008, 0x0005, "ISO_IR 192"},
              {0x0010, 0x0010, "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD^\xCE\x95"},
              {0x0010, 0x0020, "P54"},
              {0x0008, 0x103E, "\xCE\xA3\xCE\xB5"}});
  MakeObject(cyrillic, "1.2.55", "1.2.55.1", "1.2.55.1.1",
             {{0x0008, 0x0005, "ISO_IR 192"},
              {0x0010, 0x0010, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD^\xD0\x98"},
              {0x0010, 0x0020, "P55"},
              {0x0008, 0x103E, "\xD0\xA1\xD0\xB5"}});
  MakeObject(undeclared, "1.2.56", "1.2.56.1", "1.2.56.1.1",
             {{0x0010, 0x0010, "K\x85NIG"}, {0x0010, 0x0020, "P56"}});
  // A Greek name in ISO 8859-7, whose first byte is Latin-1's A with ring, beside a Latin-1 name
  // that begins with that letter.
  DcmObj greekSet, astrom;
  MakeObject(greekSet, "1.2.57", "1.2.57.1", "1.2.57.1.1",
             {{0x0008, 0x0005, "ISO_IR 126"},
              {0x0010, 0x0010, "\xC5\xEB\xEB\xE7\xED^A"},
              {0x0010, 0x0020, "P57"}});
  MakeObject(astrom, "1.2.58", "1.2.58.1", "1.2.58.1.1",
             {{0x0008, 0x0005, "ISO_IR 100"},
              {0x0010, 0x0010, "\xC5STR\xD6M^E"},
              {0x0010, 0x0020, "P58"}});
  // Names of sets of several bytes per character (pydicom's chrH31 and chrX2).
  DcmObj japanese, chinese;
  MakeObject(
      japanese, "1.2.59", "1.2.59.1", "1.2.59.1.1",
      {{0x0008, 0x0005, "\\ISO 2022 IR 87"},
       {0x0010, 0x0010,
        "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B"},
       {0x0010, 0x0020, "P59"}});
  MakeObject(chinese, "1.2.60", "1.2.60.1", "1.2.60.1.1",
             {{0x0008, 0x0005, "GB18030"},
              {0x0010, 0x0010, "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB="},
              {0x0010, 0x0020, "P60"}});
  for (DcmObj* object :
       {&utf8, &latin1, &greek, &cyrillic, &undeclared, &greekSet, &astrom, &japanese, &chinese})
    ASSERT_TRUE(RegisterinDB("PEER", *object, "20240105", MakeStudyFolderName(*object),
                             MakeSeriesFolderName(*object)));
  struct KeyCase {
    const char* what;
    const char* declared;  // nullptr: no (0008,0005)
    const char* level;
    uint16_t group, element;
    std::string key;
    size_t found;
  };
  const KeyCase cases[] = {
      {"UTF-8 key", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "M\xC3\x9CL*", 2},
      {"UTF-8 key, the whole name", "ISO_IR 192", "STUDY", 0x0010, 0x0010,
       "M\xC3\x9CLLER^J\xC3\x96RG", 1},
      {"Latin-1 key", "ISO_IR 100", "STUDY", 0x0010, 0x0010, "M\xDCLLER^ANNA", 1},
      {"undeclared key: its bytes", nullptr, "STUDY", 0x0010, 0x0010, "M\xDCL*", 2},
      {"undeclared UTF-8 bytes stay bytes", nullptr, "STUDY", 0x0010, 0x0010, "M\xC3\x9CL*", 0},
      {"letter case beyond A to Z counts", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "m\xC3\xBCl*", 0},
      {"letter case within A to Z does not", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "m\xC3\x9Cl*",
       2},
      {"Latin-1 key, both copies", "ISO_IR 100", "STUDY", 0x0010, 0x0010, "M\xDCL*", 2},
      // A character the database cannot hold is "?" in the row, where it stands for any such
      // character: a key holding one matches nothing, its own row included.
      {"UTF-8 key beyond Latin-1", "ISO_IR 192", "STUDY", 0x0008, 0x1030,
       "\xC3\x89TUDE \xE2\x82\xAC", 0},
      {"Greek key", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "\xCE\x95\xCE\xBB\xCE\xBB*", 0},
      {"Cyrillic key", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "\xD0\x98\xD0\xB2\xD0\xB0*", 0},
      {"Greek name whole", "ISO_IR 192", "STUDY", 0x0010, 0x0010,
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD^\xCE\x95", 0},
      {"malformed UTF-8", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "\xFF\xFF*", 0},
      {"Greek key at SERIES level", "ISO_IR 192", "SERIES", 0x0008, 0x103E, "\xCE\xA3\xCE\xB5", 0},
      {"Greek key at IMAGE level", "ISO_IR 192", "IMAGE", 0x0020, 0x000D, "1.2.54\xCE\xA3", 0},
      // A Latin-1 C1 control is no ellipsis: a Latin-1 key holding one finds no one, where
      // the same bytes undeclared find the name stored with them.
      {"Latin-1 key with a C1 control", "ISO_IR 100", "STUDY", 0x0010, 0x0010, "K\x85N*", 0},
      {"undeclared key with the same byte", nullptr, "STUDY", 0x0010, 0x0010, "K\x85N*", 1},
      // "?" typed in a key is an ordinary character, undeclared or not.
      {"typed question marks", nullptr, "STUDY", 0x0010, 0x0010, "???*", 3},
      {"typed question marks in UTF-8", "ISO_IR 192", "STUDY", 0x0010, 0x0010, "???*", 3},
      // Such a patient is still found by the other keys.
      {"Patient ID of the Greek patient", "ISO_IR 192", "STUDY", 0x0010, 0x0020, "P54", 1},
      // A key in a character set the database does not read: beyond ASCII, it matches nothing
      // rather than the Latin-1 name with the same bytes; the Greek name, stored as "?" runs,
      // is no Latin-1 name either; the Latin-1 letter finds only the Latin-1 name.
      {"Greek set key", "ISO_IR 126", "STUDY", 0x0010, 0x0010, "\xC5*", 0},
      {"Cyrillic set key", "ISO_IR 144", "STUDY", 0x0010, 0x0010, "\xC5*", 0},
      {"Greek set key at SERIES level", "ISO_IR 126", "SERIES", 0x0008, 0x103E, "S\xE9rie", 0},
      {"Latin-1 letter of the same byte", "ISO_IR 100", "STUDY", 0x0010, 0x0010, "\xC5*", 1},
      {"Greek set key, ASCII only", "ISO_IR 126", "STUDY", 0x0010, 0x0020, "P57", 1},
      {"Latin-1 with code extensions", "ISO 2022 IR 100", "STUDY", 0x0010, 0x0010, "M\xDCL*", 2},
      // The ASCII of a name in a set of several bytes per character is found; a key holding one
      // of its other characters matches nothing, its own name included.
      {"ISO 2022 key, ASCII", "\\ISO 2022 IR 87", "STUDY", 0x0010, 0x0010, "Yamada^Tarou*", 1},
      {"ISO 2022 key with kanji", "\\ISO 2022 IR 87", "STUDY", 0x0010, 0x0010,
       "Yamada^Tarou=\x1B$B;3ED\x1B(B*", 0},
      {"GB18030 key, ASCII", "GB18030", "STUDY", 0x0010, 0x0010, "Wang^XiaoDong=*", 1},
      {"GB18030 key with a character", "GB18030", "STUDY", 0x0010, 0x0010,
       "Wang^XiaoDong=\xCD\xF5*", 0},
      {"Patient ID of the Japanese patient", "\\ISO 2022 IR 87", "STUDY", 0x0010, 0x0020, "P59", 1},
      {"UTF-8 key at SERIES level", "ISO_IR 192", "SERIES", 0x0008, 0x103E, "S\xC3\xA9r", 1},
      {"Latin-1 key at SERIES level", "ISO_IR 100", "SERIES", 0x0008, 0x103E, "S\xE9rie", 1},
      {"undeclared key at SERIES level", nullptr, "SERIES", 0x0008, 0x103E, "S\xC3\xA9rie", 0},
  };
  for (const KeyCase& c : cases) {
    DcmObj identifier;
    if (c.declared) identifier.Add(new DcmTag(0x0008, 0x0005, std::string(c.declared), "CS"));
    identifier.Add(new DcmTag(c.group, c.element, c.key));
    std::vector<std::string> rows;
    std::string columns;
    int count = 0;
    ASSERT_TRUE(QueryLocalDatabase(identifier, rows, columns, count, c.level)) << c.what;
    EXPECT_EQ(rows.size(), c.found) << c.what;
  }
}

// The Users row's values join the peer's keys and are converted with them, so they are written
// in the identifier's declaration first: a row's "SÜD" (Latin-1) still narrows a UTF-8 search.
TEST_F(CharacterSetRegistration, UsersRowValuesNarrowInTheKeysCharacterSet) {
  DcmObj object;
  MakeObject(object, "1.2.53", "1.2.53.1", "1.2.53.1.1",
             {{0x0008, 0x0005, "ISO_IR 192"},
              {0x0008, 0x0080,
               "KLINIK S\xC3\x9C"
               "D"}});
  ASSERT_TRUE(RegisterinDB("PEER", object, "20240105", MakeStudyFolderName(object),
                           MakeSeriesFolderName(object)));
  {
    SQLdb users("vesmora", kOpenCreate);
    ASSERT_EQ(users.Exec("CREATE TABLE Users (UserName VARCHAR(64) PRIMARY KEY, PassWord "
                         "VARCHAR(64), Rights INTEGER, TransSyntax INTEGER, PhysicianName "
                         "VARCHAR(128), InstitutionName VARCHAR(128), StudyDescription "
                         "VARCHAR(128), StudyModality VARCHAR(128))"),
              0);
    ASSERT_EQ(users.Exec("INSERT INTO Users VALUES ('NODE', '', 0, 0, '', ?, '', '')",
                         {std::string("S\xDC"
                                      "D")}),
              0);
  }
  // A set the database does not read cannot carry "SÜD": the row's value narrows the search in
  // the database's own set, unless a key of the peer's own holds more than ASCII in that set.
  const struct {
    const char* declared;
    std::string patientName;  // the peer's own key
    size_t found;
  } cases[] = {{"ISO_IR 192", "", 1}, {"ISO_IR 100", "", 1},   {"", "", 1},
               {"ISO_IR 126", "", 1}, {"ISO_IR 126", "D*", 1}, {"ISO_IR 126", "\xC5*", 0}};
  for (const auto& c : cases) {
    DcmObj identifier;
    if (*c.declared) identifier.Add(new DcmTag(0x0008, 0x0005, std::string(c.declared), "CS"));
    identifier.Add(new DcmTag(0x0010, 0x0010, c.patientName));
    identifier.Add(new DcmTag(0x0020, 0x000D, std::string()));
    ASSERT_TRUE(ModifyQueryByUser("NODE", identifier)) << c.declared;
    std::vector<std::string> rows;
    std::string columns;
    int count = 0;
    ASSERT_TRUE(QueryLocalDatabase(identifier, rows, columns, count, "STUDY")) << c.declared;
    EXPECT_EQ(rows.size(), c.found) << c.declared << " " << c.patientName;
  }
  // Every character the database holds comes back from UTF-8 as it went in (ESC is none: no
  // conversion leaves one in database text).
  std::string held;
  for (int c = 0x01; c <= 0xFF; ++c)
    if ((c < 0x80 && c != 0x1B) || c >= 0xA0) held += static_cast<char>(c);
  EXPECT_EQ(ToDatabaseText(FromDatabaseText(held, ReceivedCharacterSet::Utf8),
                           ReceivedCharacterSet::Utf8),
            held);
}

}  // namespace
