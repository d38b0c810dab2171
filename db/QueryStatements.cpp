// One SELECT per query level, built from the identifier's keys: the key table of each level
// names the column a key selects and the condition its value adds. Values are bound.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "db/LocalQuery.h"
#include "dicom/DcmObj.h"
#include "dicom/DcmTag.h"
#include "dicom/TagKeyOps.h"
#include "dicom/Tags.h"
#include "dicom/util/Log.h"
#include "dicom/util/TextUtil.h"

namespace {

// How a key's prepared value becomes a condition: None selects the column without filtering, Date
// goes through BuildDateCondition's range forms, Equal binds the value as it is, Contains binds it
// inside LIKE with "%" on both sides, and Prefix with "%" only after it.
enum class Match { None, Date, Equal, Contains, Prefix };

struct QueryKey {
  TagKey tag;
  const char* column;
  Match match;
};

// Each level's table maps a tag to its column; a tag missing from a level's table is neither
// selected nor compared, and the result columns follow the identifier's order, not this table's.
constexpr QueryKey kStudyKeys[] = {
    {tag::kStudyDate, "StudyDate", Match::Date},
    {tag::kStudyTime, "StudyTime", Match::Date},
    {tag::kAccessionNumber, "AccessionNumber", Match::Equal},
    {tag::kModalitiesInStudy, "StudyModality", Match::Contains},
    {tag::kInstitutionName, "InstitutionName", Match::Contains},
    {tag::kReferringPhysicianName, "ReferPhysician", Match::Prefix},
    {tag::kStudyDescription, "StudyDescription", Match::Contains},
    {tag::kPatientName, "PatientName", Match::Prefix},
    {tag::kPatientID, "PatientID", Match::Prefix},
    {tag::kPatientBirthDate, "PatientBD", Match::None},
    {tag::kPatientSex, "PatientSex", Match::None},
    {tag::kStudyInstanceUID, "StudyInstanceUID", Match::Equal},
    {tag::kStudyID, "StudyID", Match::Equal},
};

constexpr QueryKey kSeriesKeys[] = {
    {tag::kSeriesDate, "SeriesDate", Match::Date},
    {tag::kSeriesTime, "SeriesTime", Match::Date},
    {tag::kModality, "Modality", Match::Equal},
    {tag::kInstitutionName, "InstitutionName", Match::Contains},
    {tag::kSeriesDescription, "SeriesDescription", Match::Prefix},
    {tag::kBodyPartExamined, "BodyPartExamined", Match::Prefix},
    {tag::kProtocolName, "ProtocolName", Match::Prefix},
    {tag::kStudyInstanceUID, "StudyInstanceUID", Match::Equal},
    {tag::kSeriesInstanceUID, "SeriesInstanceUID", Match::Equal},
    {tag::kSeriesNumber, "SeriesNumber", Match::None},
};

constexpr QueryKey kImageKeys[] = {
    {tag::kSOPClassUID, "SOPClassUID", Match::Equal},
    {tag::kSOPInstanceUID, "SOPInstanceUID", Match::Equal},
    {tag::kAcquisitionDate, "AcquisitionDate", Match::Date},
    {tag::kContentDate, "ContentDate", Match::Date},
    {tag::kAcquisitionTime, "AcquisitionTime", Match::Date},
    {tag::kContentTime, "ContentTime", Match::Date},
    {tag::kStudyInstanceUID, "StudyInstanceUID", Match::Equal},
    {tag::kSeriesInstanceUID, "SeriesInstanceUID", Match::Equal},
};

// One query level: its key table as a half-open range, the function that turns a key's element
// into the compared value, the table selected from, and the ORDER BY text appended to the
// statement (empty for none, otherwise with its own leading blank).
struct Level {
  const QueryKey* begin;
  const QueryKey* end;
  std::string (*prepare)(const DcmTag&, ReceivedCharacterSet);
  const char* table;
  const char* orderBy;
};

// Linear search where the first match wins; nullptr means the level has no such key.
const QueryKey* FindKey(const Level& level, const DcmTag& tag) {
  for (const QueryKey* key = level.begin; key != level.end; ++key)
    if (IsTag(tag, key->tag)) return key;
  return nullptr;
}

// The condition of one key for a prepared, non-empty value; "" when the key has none.
std::string Condition(const QueryKey& key, const std::string& value, SqlValues& values) {
  const std::string column = key.column;
  switch (key.match) {
    case Match::None:
      return {};
    case Match::Date: {
      std::string condition;
      // BuildDateCondition fills the condition and appends one or two bound values:
      // "20200101-20201231" gives two bounds, "-20201231" only an upper one.
      BuildDateCondition(value, column, condition, values);
      return condition;
    }
    case Match::Equal:
      values.emplace_back(value);
      return column + " = ?";
    case Match::Contains:
      // The placeholder keeps the value out of the SQL text, and "%" (including each "*" that
      // preparation turned into one) acts as a wildcard, so "ABC" is bound as "%ABC%".
      values.emplace_back("%" + value + "%");
      return column + " LIKE ?";
    case Match::Prefix:
      values.emplace_back(value + "%");
      return column + " LIKE ?";
  }
  // Reached only if match holds a value outside the enumerators.
  return {};
}

// Visits every element of the identifier's list (the flat contents of undefined-length
// sequences included; nested data sets passed over). Repeated keys select their column again.
bool RunLevelQuery(const Level& level, SQLdb& db, const DcmObj& identifier,
                   std::vector<std::string>& rows, std::string& columns, int& count) {
  columns.clear();
  count = 0;
  std::string conditions;
  SqlValues values;
  // Keys are compared in the database's encoding, converted from the identifier's declaration.
  const ReceivedCharacterSet from = DeclaredCharacterSet(identifier);
  // A compared key with a character the database cannot hold would find whatever else became
  // "?" when it was stored: the query then matches nothing.
  const char* unheldKey = nullptr;
  for (const auto& entry : identifier.items) {
    if (!entry || entry->kind() != DcmEntry::Kind::Tag) continue;
    const auto& tag = static_cast<const DcmTag&>(*entry);
    const QueryKey* key = FindKey(level, tag);
    if (!key) continue;
    // Every recognised key is selected, even with an empty value, so count is the number of
    // selected columns and a repeated key counts twice.
    if (!columns.empty()) columns += ", ";
    columns += key->column;
    ++count;
    // The check runs on the raw bytes before preparation, which would turn unheld characters into
    // "?" and hide them; keys that do not filter are not checked.
    if (key->match != Match::None && !DatabaseHolds(RawValueBytes(tag), from))
      unheldKey = key->column;
    const std::string value = level.prepare(tag, from);
    // An empty prepared value is a universal match: the column is still selected, but no condition
    // is added.
    if (value.empty()) continue;
    const std::string condition = Condition(*key, value, values);
    if (condition.empty()) continue;
    // The first condition opens the WHERE clause and later ones join with AND, so conditions stays
    // empty when no key filters.
    conditions += conditions.empty() ? " WHERE " : " AND ";
    conditions += condition;
  }
  // The trailing blank separates the column list from the "from" that follows.
  columns += " ";
  // The columns and count are already set, so the caller still knows the requested layout; no
  // query runs, and true reports an empty result rather than an error.
  if (unheldKey) {
    LogWrite(std::string("WARNING, ") + unheldKey +
             " key holds a character the database cannot hold; no match");
    return true;
  }
  // Example: a STUDY identifier with PatientName "SMITH*" and PatientSex gives "SELECT
  // PatientName, PatientSex  from Study  WHERE PatientName LIKE ? ORDER BY PatientName", binding
  // the prepared name followed by "%".
  const std::string statement =
      std::string("SELECT ") + columns + " from " + level.table + " " + conditions + level.orderBy;
  if (db.Query(statement, values, rows) != 0) {
    // StatementText shows the statement with its bound values; the label reads QueryStudyDB at
    // every level.
    LogWrite("ERROR, QueryStudyDB, Query=" + StatementText(statement, values));
    return false;
  }
  return true;
}

// Only STUDY results are ordered, by PatientName; SERIES and IMAGE rows come back in the order the
// database gives them.
constexpr Level kStudyLevel{std::begin(kStudyKeys), std::end(kStudyKeys), PrepareStudyValue,
                            "Study", " ORDER BY PatientName"};
constexpr Level kSeriesLevel{std::begin(kSeriesKeys), std::end(kSeriesKeys), PrepareSeriesValue,
                             "Series", ""};
constexpr Level kImageLevel{std::begin(kImageKeys), std::end(kImageKeys), PrepareImageValue,
                            "Objects", ""};

}  // namespace

bool QueryStudyDB(SQLdb& db, const DcmObj& identifier, std::vector<std::string>& rows,
                  std::string& columns, int& count) {
  return RunLevelQuery(kStudyLevel, db, identifier, rows, columns, count);
}

bool QuerySeriesDB(SQLdb& db, const DcmObj& identifier, std::vector<std::string>& rows,
                   std::string& columns, int& count) {
  return RunLevelQuery(kSeriesLevel, db, identifier, rows, columns, count);
}

bool QueryObjectsDB(SQLdb& db, const DcmObj& identifier, std::vector<std::string>& rows,
                    std::string& columns, int& count) {
  return RunLevelQuery(kImageLevel, db, identifier, rows, columns, count);
}

bool QueryLocalDatabase(const DcmObj& identifier, std::vector<std::string>& rows,
                        std::string& columns, int& count, const std::string& level) {
  // The database is opened read-only on each call and closed when the unique_ptr goes out of scope
  // on every return path.
  auto db = std::make_unique<SQLdb>("ecg", kOpenReadOnly);
  if (!db->isOpen) {
    LogWrite("ERROR, Couldn't open database");
    return false;
  }
  // The level must match one of these three exactly, in upper case; any other text, "PATIENT"
  // included, gives false without a query.
  if (level == "IMAGE") return QueryObjectsDB(*db, identifier, rows, columns, count);
  if (level == "SERIES") return QuerySeriesDB(*db, identifier, rows, columns, count);
  if (level == "STUDY") return QueryStudyDB(*db, identifier, rows, columns, count);
  return false;
}
