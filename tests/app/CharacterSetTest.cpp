// Patient names beyond ASCII, sent by storescu in UTF-8 and in Latin-1, read back through the
// browser's list (the real widgets, offscreen), through its search of the local node, and
// through dcmtk's findscu, whose responses pydicom decodes from their own declaration. The names
// of pydicom's charset_files, in every set they declare, are stored by storescu and by the
// folder import and read back by pydicom from the stored files, the index and the answers.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/Clock.h"
#include "app/Gridfunctions.h"
#include "app/TFindForm.h"
#include "app/TForm2.h"
#include "tests/app/AppTestSupport.h"

namespace {

const std::string kScript = TREVALIND_SOURCE_DIR "/tests/support/named_ecgs.py";

struct NamedPatient {
  const char* patientId;
  const char* shown;     // UTF-8: what every reader shows, "^" as a blank as stored
  const char* declared;  // by a C-FIND response: only one beyond ASCII declares Latin-1
};
// Characters Latin-1 lacks are shown as "?", as is the byte 0x85, which Latin-1 reads as a
// control character and Windows-1252 as an ellipsis.
const NamedPatient kPatients[] = {
    {"L1", "GRÅBERG SØREN", "ISO_IR 100"},
    {"L2", "K?NIG ANNA", ""},
    {"U1", "MÜLLER JÖRG", "ISO_IR 100"},
    {"U2", "?UKASZ ?Ó?W", "ISO_IR 100"},
};

// A running browser with named ECGs made by named_ecgs.py and sent to it by storescu.
class SentNames : public testing::Test {
 protected:
  // `make`: the script's arguments that write the objects into "sent" (and more).
  void Start(const std::string& make) {
    SetTodayForTests([] { return QDate(2024, 3, 1); });
    folder.Write("trevalind.cfg", ConfigRecord(port, "KORVA", 1));
    ASSERT_EQ(Shell("/usr/bin/python3 " + kScript + " " + make), 0);
    browser = std::make_unique<RunningBrowser>(folder.path());
    ASSERT_EQ(Shell("storescu -aec KORVA 127.0.0.1 " + port + " '" + folder.path() + "sent'/*.dcm"),
              0);
  }
  void TearDown() override {
    browser.reset();
    SetTodayForTests({});
  }
  // The output of named_ecgs.py with these arguments ("names FILE...": "PatientID|name|
  // declaration" lines of the files, names decoded by pydicom).
  std::string Script(const std::string& arguments) {
    EXPECT_EQ(Shell("/usr/bin/python3 " + kScript + " " + arguments + " > '" + folder.path() +
                    "script.out'"),
              0)
        << arguments;
    return folder.Read("script.out");
  }
  TempFolder folder;
  RecordingUi ui;
  const std::string port = FreePort();
  std::unique_ptr<RunningBrowser> browser;
};

class CharacterSets : public SentNames {
 protected:
  void SetUp() override { Start("make '" + folder.path() + "sent'"); }
};

// Names declared as UTF-8 were registered as their bytes, and the browser and every C-FIND
// response (which declared no character set) showed each umlaut as two wrong characters.
TEST_F(CharacterSets, NamesComeBackAsTheyWereSent) {
  FindForm->ComboBox1Change();  // the local list
  StringGrid& grid = *FindForm->StringGrid1;
  ASSERT_EQ(grid.RowCount(), 5);
  for (const NamedPatient& patient : kPatients) {
    int row = 1;
    while (row < grid.RowCount() && grid.Cell(1, row) != patient.patientId) ++row;
    ASSERT_LT(row, grid.RowCount()) << patient.patientId;
    EXPECT_EQ(grid.Cell(0, row), QString::fromUtf8(patient.shown)) << patient.patientId;
  }

  // The browser's search of the local node goes through our own C-FIND service.
  FindForm->Edit1->setText("U1");
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), QString::fromUtf8("MÜLLER JÖRG"));

  const std::string responses = folder.path() + "responses";
  ASSERT_EQ(Shell("mkdir -p '" + responses + "' && findscu -S -X -od '" + responses +
                  "' -aec KORVA 127.0.0.1 " + port +
                  " -k QueryRetrieveLevel=STUDY -k PatientName -k PatientID"),
            0);
  std::string expected;
  for (const NamedPatient& patient : kPatients)
    expected +=
        std::string(patient.patientId) + "|" + patient.shown + "|" + patient.declared + "\n";
  EXPECT_EQ(Script("names '" + responses + "'/rsp*.dcm"), expected);

  // The stored files keep their own bytes and declarations ("^" blank as ever).
  EXPECT_EQ(Script("names $(find '" + folder.path() + "imagebox' -name '*.dcm')"),
            "L1|GRÅBERG SØREN|ISO_IR 100\nL2|K\u0085NIG ANNA|ISO_IR 100\n"
            "U1|MÜLLER JÖRG|ISO_IR 192\nU2|ŁUKASZ ŻÓŁW|ISO_IR 192\n");
}

// The names of pydicom's charset_files and of our own, each sent by storescu and imported from a
// folder; pydicom is the oracle of what each reader must see (named_ecgs.py "expected").
class CharsetFileNames : public SentNames {
 protected:
  void SetUp() override {
    Start("charsets '" + folder.path() + "sent' '" + folder.path() + "tree'");
    const std::string tree = folder.path() + "tree";
    QTimer::singleShot(0, [tree] {
      Form2->setDirectory(tree);
      QTest::mouseClick(Form2->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(FindForm->Button9, Qt::LeftButton);
  }
  // The answers to a STUDY C-FIND with these keys, saved by findscu into a folder of their own.
  std::string Find(const std::string& keys) {
    const std::string answers = folder.path() + "answers" + std::to_string(++finds);
    EXPECT_EQ(Shell("mkdir -p '" + answers + "' && findscu -S -X -od '" + answers +
                    "' -aec KORVA 127.0.0.1 " + port + " -k QueryRetrieveLevel=STUDY " + keys),
              0);
    return "$(find '" + answers + "' -name 'rsp*.dcm')";
  }
  std::string Sent() {
    return "'" + folder.path() + "sent'/*.dcm '" + folder.path() + "tree'/*.dcm";
  }
  int finds = 0;
};

// A name's bytes 0x5E inside two-byte codes (JIS X 0208 "ma" is 0x24 0x5E) and GB18030 trail
// bytes became blanks in the stored file, and a leading escape sequence lost its ESC, so pydicom
// could not read the name back; the index held the escape sequences and the two-byte codes as
// ASCII letters ("?$B;3ED?(B"), and so did every C-FIND answer. A declaration whose first term is
// GB18030, GBK or UTF-8 followed by other terms was read as code extensions: the trail bytes 0x5E
// became blanks in the stored file, and each UTF-8 letter beyond ASCII two "?" in the index.
// Latin-1 in G1 was indexed as "?", and an escape sequence in a set without code extensions
// stayed in the index and in the answers; the stored file keeps it, the index holds a "?".
TEST_F(CharsetFileNames, NamesAreStoredAsSentAndIndexedWithoutCodeFragments) {
  EXPECT_EQ(Script("names $(find '" + folder.path() + "imagebox' -name '*.dcm')"),
            Script("expected files " + Sent()));
  const std::string database = folder.path() + "database/ecg.db";
  std::string rows;
  ASSERT_EQ(Shell("sqlite3 '" + database +
                      "' \"SELECT PatientID || '|' || hex(PatientName) FROM Study ORDER BY "
                      "PatientID\" | LC_ALL=C sort",
                  &rows),
            0);
  EXPECT_EQ(rows, Script("expected rows " + Sent()));
  const std::string answers = Find("-k PatientName -k PatientID");
  EXPECT_EQ(Script("names " + answers), Script("expected answers " + Sent()));
  EXPECT_EQ(Script("escapes " + answers), "");
  // The ASCII of a name and the Patient ID still find the patient, both copies.
  const std::string yamada = Script("names " + Find("-k PatientID -k 'PatientName=Yamada*'"));
  const std::string held =
      "Yamada Tarou=?? ?"
      "?=??? ???";  // split: no trigraph
  EXPECT_EQ(yamada, "I-chrH31|" + held + "|\nS-chrH31|" + held + "|\n");
  EXPECT_EQ(Script("names " + Find("-k PatientName -k PatientID=S-chrKoreanMulti")),
            "S-chrKoreanMulti|???|\n");
}

}  // namespace
