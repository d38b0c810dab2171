// The Series table: schema, insert, and deletion of one series with its files.
#pragma once

#include <string>

#include "db/ReceivedCharacterSet.h"
#include "db/SQLdb.h"
#include "db/SeriesInfo.h"

class DcmObj;

class SeriesDB : public SeriesInfo {
 public:
  // Creates the Series table and series_index; true when the table was created.
  bool CreateTable(SQLdb& db);
  // `seriesPath` is date/studyFolder/seriesFolder as recorded in Series.SeriesPath. The text is
  // read in `declared`, the character set the data set declares.
  bool Insert(SQLdb& db, const std::string& table, const DcmObj& dataSet,
              ReceivedCharacterSet declared, const std::string& seriesPath);
  // Deletes the files named by the series' Objects rows (never following links, and only when
  // the series folder lies strictly inside the image store), removes the folder when empty,
  // then deletes the Objects and Series rows. SeriesInstanceUID, StudyInstanceUID and
  // SeriesPath (as recorded, "/"-separated) must be set. Runs under RegisterBusy, as the study's
  // deletion does (StudyDB::Delete).
  bool Delete(SQLdb& db);

  std::string SeriesPath;
};
