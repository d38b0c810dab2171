// The studies ticked in the study list, fixed by Study Instance UID before a long action on them
// (Move Study, Delete Study) begins. Such an action processes events between its studies, and
// input handled then (a header click re-sorts the rows) must change neither which studies it
// handles nor which row it unticks when one is done: that row is found again by the study's UID.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "app/StringGrid.h"

struct TickedStudy {
  QString uid;
  QString name;  // the Patient Name it showed, for a log line
  int row;       // where it stood
};

// The ticked rows from the top, as they stand now.
std::vector<TickedStudy> TickedStudies(const StringGrid& grid);

// Where the grid shows a ticked study now: at the row it stood at, or where a sort has moved it
// since, found through an index of the grid's rows that is made afresh when it is out of date
// (once per sort, not once per study).
class StudyRows {
 public:
  // Unticks the study where the grid shows it now; nothing when it no longer shows it.
  void Untick(StringGrid& grid, const TickedStudy& study);

 private:
  // -1 when the grid no longer shows the study.
  int RowOf(const StringGrid& grid, const TickedStudy& study);
  void Index(const StringGrid& grid);
  QHash<QString, int> rows_;
};
