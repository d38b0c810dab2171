// The owner-drawn string grid.
#include "app/StringGrid.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <utility>

#include "app/BackgroundWork.h"

// There is always at least one column, each 64 pixels wide to start with, and SetRowCount keeps at
// least row 0, the header.
StringGrid::StringGrid(int columns, int rows, QWidget* parent)
    : QAbstractScrollArea(parent), widths_(size_t(columns > 0 ? columns : 1), 64) {
  SetRowCount(rows);
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollBars();
}

bool StringGrid::InRange(int column, int row) const {
  return column >= 0 && column < ColCount() && row >= 0 && row < RowCount();
}

// One empty text and one zero slot per column, so the row has no check box.
GridRow StringGrid::BlankRow() const {
  return {std::vector<QString>(widths_.size()), std::vector<uint32_t>(widths_.size(), 0)};
}

// When rows shrink past the current row, it becomes 0 (no current row) if a key column is set, and
// otherwise the last data row, or 1 if only the header is left. A top row out of range goes back
// to 1. The result tells callers to repaint everything.
bool StringGrid::KeepRowsInRange() {
  const int count = RowCount();
  bool moved = false;
  if (currentRow_ >= count) {
    currentRow_ = keyColumn_ >= 0 ? 0 : count > 1 ? count - 1 : 1;
    moved = true;
  }
  if (topRow_ >= count) {
    topRow_ = 1;
    moved = true;
  }
  return moved;
}

void StringGrid::SetRowCount(int rows) {
  if (rows < 1) rows = 1;
  // Dropping rows counts as a replacement, as SetRows does.
  if (rows < RowCount()) ++replacements_;
  // Growing from 10 to 15 rows or shrinking from 15 to 10 both repaint from row 10.
  const int firstChanged = std::min(RowCount(), rows);
  rows_.resize(size_t(rows), BlankRow());
  // Rows added or dropped below the view change only the scroll bar.
  Changed(KeepRowsInRange() ? -1 : firstChanged, true);
}

int StringGrid::ColWidth(int column) const {
  return column >= 0 && column < ColCount() ? widths_[size_t(column)] : 0;
}

void StringGrid::SetColWidth(int column, int width) {
  if (column < 0 || column >= ColCount()) return;
  widths_[size_t(column)] = width;
  // A width change moves every column to its right, so the scroll bars are recomputed and the
  // whole grid is repainted.
  Changed(-1, true);
}

const QString& StringGrid::Cell(int column, int row) const {
  // Out of range it returns a reference to one static empty string, so callers can read any cell
  // without checking first.
  static const QString none;
  return InRange(column, row) ? rows_[size_t(row)].texts[size_t(column)] : none;
}

void StringGrid::SetCell(int column, int row, const QString& text) {
  if (!InRange(column, row)) return;
  QString& cell = rows_[size_t(row)].texts[size_t(column)];
  // The current row is identified by its key text, so changing that text drops the selection.
  if (row == currentRow_ && column == keyColumn_ && cell != text) ForgetCurrentRow();
  cell = text;
  Changed(row, false);
}

uint32_t StringGrid::Object(int column, int row) const {
  // Out of range it gives 0, which reads as no box and unchecked.
  return InRange(column, row) ? rows_[size_t(row)].objects[size_t(column)] : 0;
}

void StringGrid::SetObject(int column, int row, uint32_t slot) {
  if (!InRange(column, row)) return;
  rows_[size_t(row)].objects[size_t(column)] = slot;
  Changed(row, false);
}

GridRow StringGrid::RowData(int row) const {
  // An out-of-range read gives a row with no columns, and SetRowData rejects such a row.
  if (row < 0 || row >= RowCount()) return {};
  return rows_[size_t(row)];
}

void StringGrid::SetRowData(int row, const GridRow& data) {
  // A row whose text or slot count differs from the column count is ignored.
  if (row < 0 || row >= RowCount() || data.texts.size() != widths_.size() ||
      data.objects.size() != widths_.size())
    return;
  if (row == currentRow_ && keyColumn_ >= 0 &&
      data.texts[size_t(keyColumn_)] != rows_[size_t(row)].texts[size_t(keyColumn_)])
    ForgetCurrentRow();
  rows_[size_t(row)] = data;
  Changed(row, false);
}

// Also clears the slots, and with them any check box.
void StringGrid::EmptyRow(int row) { SetRowData(row, BlankRow()); }

void DrawCellText(QPainter& painter, const QRect& room, const QString& text) {
  // Whether it fits is decided in whole pixels, as it is drawn: an eight-digit date a quarter of
  // a pixel wider than its 50-pixel column shows whole, as it always did.
  const QFontMetrics metrics = painter.fontMetrics();
  const QString shown = metrics.horizontalAdvance(text) <= room.width()
                            ? text
                            : metrics.elidedText(text, Qt::ElideRight, room.width());
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// The order gets views of the column's texts from row first on and returns places, where places[i]
// is the old index, counted from first, of the row that moves to position i. With texts b, a, c
// and places {1, 0, 2}, the rows become a, b, c.
std::vector<size_t> SortRows(std::vector<GridRow>& rows, size_t first, int column,
                             const GridOrder& order) {
  if (first >= rows.size() || column < 0) return {};
  // The order sees the texts where they are; the rows move once, into their new places.
  std::vector<QStringView> texts;
  // The views point into the rows, so the rows must not move until the order has returned.
  texts.reserve(rows.size() - first);
  for (size_t row = first; row < rows.size(); ++row)
    texts.emplace_back(rows[row].texts[size_t(column)]);
  std::vector<size_t> places = order(texts);
  // Anything but a permutation leaves the rows as they were.
  std::vector<bool> taken(rows.size() - first, false);
  // The places must be exactly as many as the rows, and each index may appear only once.
  if (places.size() != taken.size()) return {};
  for (size_t index : places) {
    if (index >= taken.size() || taken[index]) return {};
    taken[index] = true;
  }
  std::vector<GridRow> sorted;
  sorted.reserve(places.size());
  for (size_t index : places) sorted.push_back(std::move(rows[first + index]));
  // The sorted rows are written back starting at row first, so the rows above it stay put.
  std::move(sorted.begin(), sorted.end(), rows.begin() + long(first));
  return places;
}

void StringGrid::SortRows(int firstRow, int column, const GridOrder& order) {
  if (firstRow < 0 || column < 0 || column >= ColCount()) return;
  const std::vector<size_t> places = ::SortRows(rows_, size_t(firstRow), column, order);
  // The current row goes with its row.
  if (!places.empty() && currentRow_ >= firstRow) {
    // The current row moves to the position whose place holds its old index. With firstRow 1,
    // current row 2 (index 1) and places {1, 0, 2}, index 1 is found at position 0, so the current
    // row becomes 1.
    const auto was = std::find(places.begin(), places.end(), size_t(currentRow_ - firstRow));
    currentRow_ = firstRow + int(was - places.begin());
  }
  Changed(-1, false);
}

// Replaces every row from firstRow to the end with the given rows and returns the old ones. A
// firstRow equal to RowCount appends.
std::vector<GridRow> StringGrid::SetRows(int firstRow, std::vector<GridRow> rows) {
  if (firstRow < 0 || firstRow > RowCount()) return {};
  // Without a key column the current row keeps its number, whatever row now stands there.
  const bool keepsCurrent = keyColumn_ >= 0 && currentRow_ >= firstRow;
  const QString currentKey = keepsCurrent ? Cell(keyColumn_, currentRow_) : QString();
  for (GridRow& row : rows) {
    // Each new row is cut or padded to the grid's column count.
    row.texts.resize(widths_.size());
    row.objects.resize(widths_.size(), 0);
  }
  ++replacements_;
  std::vector<GridRow> replaced(std::make_move_iterator(rows_.begin() + firstRow),
                                std::make_move_iterator(rows_.end()));
  rows_.resize(size_t(firstRow));
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  // Replacing from row 0 with nothing still leaves the header row.
  if (rows_.empty()) rows_.push_back(BlankRow());
  // RowWithKey gives 0 when the key is no longer present, so the selection is dropped.
  if (keepsCurrent) currentRow_ = RowWithKey(currentKey, firstRow);
  KeepRowsInRange();
  Changed(-1, true);
  return replaced;
}

// Calls nest: until the outermost EndUpdate, changes only record whether a layout and a repaint
// are owed.
void StringGrid::BeginUpdate() { ++updateDepth_; }

void StringGrid::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing.
  if (updateDepth_ == 0 || --updateDepth_ > 0) return;
  if (pendingLayout_) UpdateScrollBars();
  if (pendingRepaint_) viewport()->update();
  pendingLayout_ = pendingRepaint_ = false;
}

bool StringGrid::RowShown(int row) const {
  if (row == 0) return true;
  // A data row counts as shown if its top lies inside the viewport, which is the same test
  // CellRect makes.
  return row >= topRow_ && (row - topRow_ + 1) * (kRowHeight + kLineWidth) < viewport()->height();
}

// A row of -1 means the whole grid; a single row outside the view needs no repaint.
void StringGrid::Changed(int row, bool layout) {
  if (updateDepth_ > 0) {
    pendingLayout_ = pendingLayout_ || layout;
    pendingRepaint_ = true;
    return;
  }
  if (layout) UpdateScrollBars();
  if (row < 0 || RowShown(row)) viewport()->update();
}

void StringGrid::SetRow(int row) {
  // The header and out-of-range rows cannot become current, and this does not call onClick.
  if (row < 1 || row >= RowCount()) return;
  currentRow_ = row;
  viewport()->update();
}

void StringGrid::SetKeyColumn(int column) {
  // An invalid column means no key, and setting a key drops the current row.
  keyColumn_ = column >= 0 && column < ColCount() ? column : -1;
  if (keyColumn_ >= 0) ForgetCurrentRow();
}

void StringGrid::ForgetCurrentRow() {
  // Row 0 means no current row, and only the row that was current is repainted.
  if (currentRow_ == 0) return;
  const int row = currentRow_;
  currentRow_ = 0;
  Changed(row, false);
}

int StringGrid::RowWithKey(const QString& key, int firstRow) const {
  // Returns the first match at or after max(firstRow, 1). It returns 0 for an empty key, for no
  // key column or when nothing matches.
  if (key.isEmpty() || keyColumn_ < 0) return 0;
  for (int row = std::max(firstRow, 1); row < RowCount(); ++row)
    if (rows_[size_t(row)].texts[size_t(keyColumn_)] == key) return row;
  return 0;
}

int StringGrid::ColumnLeft(int column) const {
  // Positions are relative to the viewport. With leftCol_ 2, column 4 starts after columns 2 and 3
  // and their lines.
  if (column < leftCol_) return -1;
  int left = 0;
  for (int c = leftCol_; c < column; ++c) left += widths_[size_t(c)] + kLineWidth;
  return left;
}

// The rectangle leaves out the grid lines: the line right of the cell starts at right and the line
// below it at bottom. A cell cut off by the viewport's edge still gets its full size.
GridRect StringGrid::CellRect(int column, int row) const {
  if (!InRange(column, row)) return {};
  int left = ColumnLeft(column);
  if (left < 0 || left >= viewport()->width()) return {};
  int top;
  if (row == 0) {
    top = 0;
  } else {
    if (row < topRow_) return {};
    top = (row - topRow_ + 1) * (kRowHeight + kLineWidth);
    if (top >= viewport()->height()) return {};
  }
  return {left, top, left + widths_[size_t(column)], top + kRowHeight};
}

bool StringGrid::MouseToCell(int x, int y, int& column, int& row) const {
  if (x < 0 || y < 0) return false;
  const int pitch = kRowHeight + kLineWidth;
  // The first pitch is the header. Below it, with topRow_ 5, y = 2 * pitch + 1 gives row 5 + 2 - 1
  // = 6.
  row = y < pitch ? 0 : topRow_ + y / pitch - 1;
  if (row >= RowCount()) return false;
  int left = 0;
  for (int c = leftCol_; c < ColCount(); ++c) {
    int next = left + widths_[size_t(c)] + kLineWidth;
    // Each column also owns the line to its right. A point right of the last column returns false
    // and leaves column unchanged.
    if (x < next) {
      column = c;
      return true;
    }
    left = next;
  }
  return false;
}

void StringGrid::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  // The window colour shows wherever no cell reaches.
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
  auto paintRow = [&](int row) {
    for (int c = leftCol_; c < ColCount(); ++c) {
      GridRect rect = CellRect(c, row);
      if (rect.IsEmpty()) break;
      // The line right of and below the cell.
      painter.fillRect(QRect(rect.right, rect.top, kLineWidth, kRowHeight + kLineWidth), Qt::gray);
      painter.fillRect(QRect(rect.left, rect.bottom, rect.right - rect.left, kLineWidth), Qt::gray);
      // Row 0 is tested first, so currentRow_ 0 (no current row) never highlights the header.
      QPalette::ColorRole role = row == 0             ? QPalette::Button
                                 : row == currentRow_ ? QPalette::Highlight
                                                      : QPalette::Base;
      painter.setBrush(palette().color(role));
      painter.setPen(palette().color(row == currentRow_ && row > 0 ? QPalette::HighlightedText
                                                                   : QPalette::Text));
      painter.setFont(font());
      painter.save();
      // Clipping keeps onDrawCell from painting over the grid lines.
      painter.setClipRect(
          QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
      if (onDrawCell) {
        // The handler receives the brush and pen already set, and must fill the background itself,
        // as DrawCheckBoxCell does.
        onDrawCell(c, row, rect, painter);
      } else {
        QRect cell(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        painter.fillRect(cell, painter.brush());
        DrawCellText(painter, cell, Cell(c, row));
      }
      painter.restore();
    }
  };
  paintRow(0);
  // Data rows are painted from the top row until the first one whose left cell lies below the
  // view.
  for (int row = topRow_; row < RowCount(); ++row) {
    if (CellRect(leftCol_, row).IsEmpty()) break;
    paintRow(row);
  }
}

void StringGrid::MouseDown(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  int column = 0, row = 0;
  // A press on a data row makes it current and calls onClick. A header press only reaches
  // onMouseDown.
  if (MouseToCell(p.x(), p.y(), column, row) && row >= 1) {
    SetRow(row);
    if (onClick) onClick();
  }
  if (onMouseDown) onMouseDown(event->button(), p.x(), p.y());
}

// A press on the rows that was held while work ran was aimed at rows that may have been replaced
// or reordered since: sent on now, it would land on whatever row stands at its point, so it is
// dropped. The header keeps its clicks.
bool StringGrid::IsHeldRowInput(const QMouseEvent& event) const {
  return event.position().y() >= kRowHeight + kLineWidth && IsHeldInputSentOn(event);
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  if (IsHeldRowInput(*event)) {
    // The press is kept so that a double click completing it can be recognised and dropped as
    // well.
    droppedPress_ = DroppedPress{event->globalPosition(), event->timestamp(), event->button()};
    return;
  }
  droppedPress_.reset();  // a double click now pairs with this press
  MouseDown(event);
}

// Qt makes a double click of a press and the one before it at about the same point within the
// double-click interval. When the one before was a held press on the rows that was dropped, the
// double click comes live once the rows stand, where another study may stand at its point: it
// goes with the press it completes.
bool StringGrid::CompletesDroppedPress(const QMouseEvent& event) {
  // Taking the press out means a dropped press can pair with at most one double click.
  const std::optional<DroppedPress> dropped = std::exchange(droppedPress_, std::nullopt);
  if (!dropped || event.button() != dropped->button || event.timestamp() < dropped->timestamp)
    return false;
  const QStyleHints& hints = *QGuiApplication::styleHints();
  // Both of Qt's double-click limits must hold: the time interval and the distance, measured as a
  // Manhattan distance.
  return event.timestamp() - dropped->timestamp <= quint64(hints.mouseDoubleClickInterval()) &&
         (event.globalPosition() - dropped->globalPosition).manhattanLength() <=
             hints.mouseDoubleClickDistance();
}

void StringGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (onMouseUp) onMouseUp(event->button(), p.x(), p.y());
}

// The desktop grid sees a press and then the double click; Qt delivers only the latter.
void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (IsHeldRowInput(*event) || CompletesDroppedPress(*event)) return;
  MouseDown(event);
  // MouseDown runs first, so the row that was double-clicked is current when onDblClick runs.
  if (onDblClick) onDblClick();
}

void StringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void StringGrid::scrollContentsBy(int, int) {
  // A scroll value of 0 shows row 1 under the header; the horizontal value is the first column
  // shown.
  topRow_ = 1 + verticalScrollBar()->value();
  leftCol_ = horizontalScrollBar()->value();
  viewport()->update();
}

void StringGrid::UpdateScrollBars() {
  const int pitch = kRowHeight + kLineWidth;
  // The rows that fit below the header, at least 1: a height of 10 pitches plus 5 pixels gives 9.
  int visibleRows = viewport()->height() / pitch - 1;
  if (visibleRows < 1) visibleRows = 1;
  int dataRows = RowCount() - 1;
  // The range lets the last data row reach the bottom: with 100 data rows and 9 shown the maximum
  // is 91, so topRow_ 92 shows rows 92 to 100.
  verticalScrollBar()->setRange(0, dataRows > visibleRows ? dataRows - visibleRows : 0);
  verticalScrollBar()->setPageStep(visibleRows);
  int total = 0;
  for (int w : widths_) total += w + kLineWidth;
  // Scroll by whole columns until the last one fits.
  int lastLeft = 0, width = total;
  // lastLeft counts the columns dropped from the left until the rest fits, at most all but the
  // last. Three columns 101 pixels wide with their lines, in a 250-pixel view, take 303 pixels;
  // dropping one leaves 202, so the range ends at 1.
  while (lastLeft < ColCount() - 1 && width > viewport()->width())
    width -= widths_[size_t(lastLeft++)] + kLineWidth;
  horizontalScrollBar()->setRange(0, lastLeft);
  horizontalScrollBar()->setPageStep(1);
  // Setting the range can clamp the scroll values, so the top row and left column are read back
  // from them.
  topRow_ = 1 + verticalScrollBar()->value();
  leftCol_ = horizontalScrollBar()->value();
}
