/*
 * Finds ticked studies and finds them again after rows move: RowOf first tries the row where a
 * study stood, then a hash from UID to row, which is rebuilt only when it misses or points at a
 * row now holding another UID.
 */
#include "app/TickedStudies.h"

#include "app/Gridfunctions.h"
#include "app/TFindForm.h"

std::vector<TickedStudy> TickedStudies(const StringGrid& grid) {
  std::vector<TickedStudy> ticked;
  for (int row = 1; row < grid.RowCount(); ++row)
    if (IsCellChecked(grid, 0, row))
      ticked.push_back({grid.Cell(kStudyUidColumn, row), grid.Cell(0, row), row});
  return ticked;
}

void StudyRows::Untick(StringGrid& grid, const TickedStudy& study) {
  if (const int row = RowOf(grid, study); row >= 0) SetCellChecked(grid, 0, row, 0);
}

int StudyRows::RowOf(const StringGrid& grid, const TickedStudy& study) {
  const bool shown = study.row < grid.RowCount();
  if (shown && grid.Cell(kStudyUidColumn, study.row) == study.uid) return study.row;
  if (study.uid.isEmpty()) return -1;  // an empty row cannot be told from another
  auto found = rows_.constFind(study.uid);
  // A missing or stale entry rebuilds the index once; after a sort the first lookup rebuilds it
  // and later ones hit.
  if (found == rows_.cend() || grid.Cell(kStudyUidColumn, *found) != study.uid) {
    Index(grid);
    found = rows_.constFind(study.uid);
  }
  return found == rows_.cend() ? -1 : *found;
}

void StudyRows::Index(const StringGrid& grid) {
  rows_.clear();
  for (int row = 1; row < grid.RowCount(); ++row)
    rows_.insert(grid.Cell(kStudyUidColumn, row), row);
}
