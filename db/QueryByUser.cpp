// Narrowing of a STUDY query by the calling user's fixed keys (Users table of vesmora.db).
#include <iterator>
#include <memory>
#include <vector>

#include "db/CharacterSet.h"
#include "db/LocalQuery.h"
#include "db/SQLdb.h"
#include "db/dbInsert.h"
#include "dicom/DcmObj.h"
#include "dicom/TagKeyOps.h"
#include "dicom/Tags.h"
#include "dicom/TopLevel.h"
#include "dicom/util/Log.h"
#include "dicom/util/TextUtil.h"

namespace {

// Whether every top-level key of an identifier in an Other set is held by the database as it is.
bool OnlyHeldKeys(const DcmObj& identifier) {
  bool held = true;
  ForEachTopLevelElement(identifier, [&held](const DcmTag& element) {
    if (!IsTag(element, tag::kSpecificCharacterSet) &&
        !DatabaseHolds(WholeValueText(element), ReceivedCharacterSet::Other))
      held = false;
  });
  return held;
}

}  // namespace

bool ModifyQueryByUser(const std::string& user, DcmObj& identifier) {
  auto db = std::make_unique<SQLdb>("vesmora", kOpenReadOnly);
  if (!db->isOpen) {
    LogWrite("ERROR, ModifyQueryByUser, opening vesmora database");
    return false;
  }
  std::vector<std::string> rows;
  // Looked up like every other key: a "'" stands for the blank stored in its place.
  if (db->Query("SELECT * FROM Users WHERE UserName=?", {StoredText(user)}, rows) != 0) {
    LogWrite("ERROR, Querying vesmora db, " + db->errorText);
    return false;
  }
  if (rows.empty()) {
    LogWrite("WARNING, " + user + " is not in the user database");
    return false;
  }
  struct UserKey {
    int field;  // PhysicianName, InstitutionName, StudyDescription, StudyModality
    TagKey tag;
  };
  static constexpr UserKey kUserKeys[] = {{5, tag::kReferringPhysicianName},
                                          {6, tag::kInstitutionName},
                                          {7, tag::kStudyDescription},
                                          {8, tag::kModalitiesInStudy}};
  std::string values[std::size(kUserKeys)];
  bool beyondAscii = false;
  for (size_t k = 0; k < std::size(kUserKeys); ++k) {
    values[k] = GetField(kUserKeys[k].field, ";", rows.front());  // untrimmed, as stored
    beyondAscii = beyondAscii || HasBytesAbove7F(values[k]);
  }
  // The values join the peer's keys, so they are written in the identifier's declared character
  // set: the query converts every key back from it.
  ReceivedCharacterSet keysIn = DeclaredCharacterSet(identifier);
  if (keysIn.OnlyAsciiHeld() && beyondAscii && OnlyHeldKeys(identifier)) {
    // A set the database does not read cannot carry the row's characters beyond ASCII. The
    // peer's keys, all ASCII, read the same in the database's own set, which is declared instead.
    // (A peer's key beyond ASCII makes the query match nothing, whatever the row holds.)
    identifier.SetString(tag::kSpecificCharacterSet, kDatabaseCharacterSet);
    keysIn = ReceivedCharacterSet::Latin1;
  }
  for (size_t k = 0; k < std::size(kUserKeys); ++k)
    if (!values[k].empty())
      identifier.SetString(kUserKeys[k].tag, FromDatabaseText(values[k], keysIn));
  return true;
}
