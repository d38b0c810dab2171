// The Series table: creation and insert.
#include "db/SeriesDB.h"

#include "db/InsertRow.h"
#include "db/RecordTable.h"
#include "db/Schema.h"
#include "dicom/DcmObj.h"
#include "dicom/util/Log.h"

bool SeriesDB::CreateTable(SQLdb& db) {
  if (db.Exec(kCreateSeriesTable) != 0) return false;
  // A failed index creation is only logged; the table exists, so the call still returns true.
  if (db.Exec(kCreateSeriesIndex) != 0)
    LogWrite("ERROR creating Index series_index" + db.errorText);
  return true;
}

bool SeriesDB::Insert(SQLdb& db, const std::string& table, const DcmObj& dataSet,
                      ReceivedCharacterSet declared, const std::string& seriesPath) {
  // Set before the steps run, because addColumns records this member as the SeriesPath column.
  SeriesPath = seriesPath;
  InsertSteps steps;
  steps.className = "SeriesDB";
  // The steps capture dataSet and this by reference, so they stay valid only during this call.
  steps.readRecord = [&] { ReadDCO(dataSet); };
  steps.keyColumn = "SeriesInstanceUID";
  steps.keyValue = [&] { return SeriesInstanceUID; };
  steps.addColumns = [&](dbInsert& insert) {
    // The cast passes the SeriesInfo part of this object, whose fields readRecord filled.
    AddAttributeColumns(insert, static_cast<const SeriesInfo&>(*this), SeriesAttributes(),
                        SeriesPath);
  };
  return InsertRowUnlessPresent(db, table, declared, steps);
}
