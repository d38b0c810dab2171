// Check-box state, geometry, hit test and drawing for grid cells.
#include "app/Gridfunctions.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

// Stores the box flag alone first, which also clears the checked bits, and then adds the checked
// bits: hasBox 1 with checked 1 gives the slot 0x00010001.
void SetCellCheckBox(StringGrid& grid, int column, int row, int checked, int hasBox) {
  grid.SetObject(column, row, uint32_t(hasBox) & 0xFF);
  SetCellChecked(grid, column, row, checked);
}

void SetCellChecked(StringGrid& grid, int column, int row, int checked) {
  uint32_t slot = grid.Object(column, row);
  // Keeps bits 0..15 and replaces everything above them, so bits 24..31 stay zero and checked 1 on
  // the slot 0x00000001 gives 0x00010001.
  grid.SetObject(column, row, (slot & 0xFFFF) | ((uint32_t(checked) & 0xFF) << 16));
}

bool IsCellChecked(const StringGrid& grid, int column, int row) {
  // Any bit above 15 counts, which is the same as bits 16..23 being non-zero because the setters
  // keep bits 24..31 zero.
  return grid.Object(column, row) > 0xFFFF;
}

bool CellHasCheckBox(const StringGrid& grid, int column, int row) {
  return (grid.Object(column, row) & 0xFFFF) != 0;
}

GridRect CheckBoxRect(const GridRect& cell) {
  // For a cell from 20 to 38 the middle is 29, so the box reaches from int(20.5) = 20 down to 42,
  // which is below the cell's bottom.
  const int middle = cell.top + int((cell.bottom - cell.top) * 0.5);
  GridRect box;
  box.left = cell.left + 2;
  box.right = box.left + kCheckBoxSize;
  box.bottom = middle + kCheckBoxSize;
  box.top = int(middle - (kCheckBoxSize * 0.5 + 2));
  return box;
}

GridRect CheckBoxSquare(const GridRect& cell) {
  const GridRect box = CheckBoxRect(cell);
  GridRect square;
  square.left = box.left;
  square.right = box.left + kCheckBoxSize;
  // Centred on the cell's middle: the box rectangle reaches below the cell, the square never.
  square.top = cell.top + (cell.bottom - cell.top - kCheckBoxSize) / 2;
  // For the same cell the square's top is 20 + (18 - 13) / 2 = 22, so its bottom is 35.
  square.bottom = square.top + kCheckBoxSize;
  return square;
}

bool HitCellCheckBox(const StringGrid& grid, int x, int y, int& column, int& row) {
  // The cell is found first, so a point below the cell is tested against the row it actually lies
  // in.
  if (!grid.MouseToCell(x, y, column, row)) return false;
  GridRect cell = grid.CellRect(column, row);
  // CellRect gives an empty rectangle for a cell outside the view.
  if (cell.IsEmpty()) return false;
  return CheckBoxRect(cell).Contains(x, y);
}

void DrawCheckBoxCell(const StringGrid& grid, int column, int row, const GridRect& rect,
                      QPainter& painter) {
  painter.setFont(grid.font());
  const QRect cell(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  // The brush was set by paintEvent to the row's colour role: header, current row or plain row.
  painter.fillRect(cell, painter.brush());
  QRect text = cell;
  if (CellHasCheckBox(grid, column, row)) {
    const GridRect box = CheckBoxRect(rect);
    const GridRect square = CheckBoxSquare(rect);
    QStyleOptionButton option;
    option.rect = QRect(square.left, square.top, kCheckBoxSize, kCheckBoxSize);
    option.state = QStyle::State_Enabled |
                   (IsCellChecked(grid, column, row) ? QStyle::State_On : QStyle::State_Off);
    painter.save();
    // The style's drawing stays inside the cell even where the square would reach past it.
    painter.setClipRect(option.rect.intersected(cell));
    grid.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &grid);
    painter.restore();
    // The text starts 5 pixels right of the box rectangle, which is 20 pixels from the cell's
    // left.
    text.setLeft(box.right + 5);
  }
  DrawCellText(painter, text, grid.Cell(column, row));
}
