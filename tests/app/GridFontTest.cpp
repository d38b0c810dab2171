// The study grid's texts against its columns. Where the face the columns were laid out for was
// missing, the grid drew in the wider system sans and cut texts short: an eight-digit birth date
// in "Age" read as a different date, titles lost their last letters. Measured with the grid's
// own font, each text here must fit the room its column gives it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/Clock.h"
#include "app/Gridfunctions.h"
#include "app/TFindForm.h"
#include "tests/app/AppTestSupport.h"

namespace {

constexpr int kAccessionColumn = 9;

// The width a column's text may take: the whole column, or in column 0 what is right of the
// check box.
int TextRoom(const StringGrid& grid, int column) {
  const int width = grid.ColWidth(column);
  if (column != 0) return width;
  const GridRect cell{0, 0, width, StringGrid::kRowHeight};
  return width - (CheckBoxRect(cell).right + 5);
}

// A paint device that keeps the texts drawn on it, each at the point where it was drawn, in the
// device's coordinates: what the grid shows, as its own painting code puts it on the screen.
class TextRecorder : public QPaintDevice {
 public:
  explicit TextRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  // The texts drawn inside `rect`, joined from left to right.
  QString TextIn(const GridRect& rect) const {
    std::multimap<qreal, QString> inside;
    for (const auto& [at, text] : engine_.texts)
      if (rect.Contains(int(at.x()), int(at.y()))) inside.emplace(at.x(), text);
    QString joined;
    for (const auto& [x, text] : inside) joined += text;
    return joined;
  }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      texts.emplace_back(painter()->transform().map(at), item.text());
    }
    Type type() const override { return User; }
    std::vector<std::pair<QPointF, QString>> texts;
  };
  QSize size_;
  mutable Engine engine_;
};

// The text a cell of the study grid shows, as the grid paints it.
QString ShownText(const StringGrid& grid, int column, int row) {
  TextRecorder recorder(grid.viewport()->size());
  grid.viewport()->render(&recorder);
  return recorder.TextIn(grid.CellRect(column, row));
}

class GridFont : public testing::Test {
 protected:
  void SetUp() override {
    SetTodayForTests([] { return QDate(2024, 3, 1); });
    folder.Write("trevalind.cfg", ConfigRecord(port, "KORVA", 1));
    browser = std::make_unique<RunningBrowser>(folder.path());
  }
  void TearDown() override {
    browser.reset();
    SetTodayForTests({});
  }
  void ExpectFits(int column, const QString& text) const {
    const StringGrid& grid = *FindForm->StringGrid1;
    const int width = QFontMetrics(grid.font()).horizontalAdvance(text);
    EXPECT_LE(width, TextRoom(grid, column))
        << '"' << text.toStdString() << "\" in column " << column << " ("
        << grid.Cell(column, 0).toStdString() << ")";
  }
  TempFolder folder;
  RecordingUi ui;
  const std::string port = FreePort();
  std::unique_ptr<RunningBrowser> browser;
};

// "Accession N." and the 14-digit accession numbers of real sites are wider than 50 pixels in
// any face of this size, Tahoma's own included: that column was laid out too narrow for them.
TEST_F(GridFont, EveryTitleFitsItsColumn) {
  const StringGrid& grid = *FindForm->StringGrid1;
  for (int column = 0; column < grid.ColCount(); ++column)
    if (column != kAccessionColumn) ExpectFits(column, grid.Cell(column, 0));
}

TEST_F(GridFont, LongDatesTimesAndNamesFit) {
  const struct {
    int column;
    const char* text;
  } cases[] = {
      {0, "WOJCIECHOWSKI-MAMMADOV MAXWELL"},  // 30 characters
      {3, "19710123"},                        // a birth date
      {3, "20000808"},
      {4, "20261231"},
      {5, "235959"},
      {5, "235959.123456"},  // a time with its fraction
  };
  for (const auto& c : cases) ExpectFits(c.column, QString::fromUtf8(c.text));
}

// pydicom's sample ECG as the list shows it, every value but the accession number.
TEST_F(GridFont, TheSampleRecordingsValuesFit) {
  ASSERT_EQ(
      Shell("storescu -aec KORVA 127.0.0.1 " + port + " " PYDICOM_TEST_FILES "/waveform_ecg.dcm"),
      0);
  FindForm->ComboBox1Change();
  const StringGrid& grid = *FindForm->StringGrid1;
  ASSERT_EQ(grid.RowCount(), 2);
  ASSERT_EQ(grid.Cell(1, 1), "642341");
  for (int column = 0; column < grid.ColCount(); ++column)
    if (column != kAccessionColumn) ExpectFits(column, grid.Cell(column, 1));
}

// The columns keep their widths; a value or title that does not fit is drawn cut at the right
// with an end mark, so it never reads as a whole value ("20230415" of 20230415123456 reads as a
// date). A value that fits is drawn whole.
TEST_F(GridFont, AValueCutByItsColumnEndsInAnElisionMarkAndOneThatFitsIsWhole) {
  ASSERT_EQ(Shell("sqlite3 '" + folder.path() +
                  "database/ecg.db' \"INSERT INTO Study (StudyInstanceUID, PatientName, "
                  "StudyDate, StudyModality, AccessionNumber, PatientBD) VALUES "
                  "('1.2.3', 'Doe^Jane', '20230415', 'ECG', '20230415123456', '20090221')\""),
            0);
  FindForm->ComboBox1Change();
  StringGrid& grid = *FindForm->StringGrid1;
  ASSERT_EQ(grid.Cell(kAccessionColumn, 1), "20230415123456");
  ASSERT_EQ(grid.ColWidth(kAccessionColumn), 50);
  const QFontMetrics metrics(grid.font());
  // Scrolled so that the accession column is the first one in view.
  grid.horizontalScrollBar()->setValue(kAccessionColumn);
  for (int row : {0, 1}) {
    const QString value = grid.Cell(kAccessionColumn, row);
    ASSERT_GT(metrics.horizontalAdvance(value), TextRoom(grid, kAccessionColumn))
        << value.toStdString() << " fits: the case shows nothing";
    const QString shown = ShownText(grid, kAccessionColumn, row);
    SCOPED_TRACE(shown.toStdString());
    const QString mark = shown.endsWith(QChar(0x2026)) ? QString(QChar(0x2026)) : "...";
    ASSERT_TRUE(shown.endsWith(mark)) << "a cut value without its end mark";
    const QString kept = shown.chopped(mark.size());
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_TRUE(value.startsWith(kept));
    EXPECT_LE(metrics.horizontalAdvance(shown), TextRoom(grid, kAccessionColumn));
  }
  grid.horizontalScrollBar()->setValue(0);
  // A birth date and "Modalities" are a fraction of a pixel wider than their 50-pixel columns
  // in some faces, yet fit in whole pixels as they are drawn: they stay whole.
  for (const auto& [column, text] :
       {std::pair{0, "Doe^Jane"}, {3, "20090221"}, {4, "20230415"}, {7, "ECG"}})
    EXPECT_EQ(ShownText(grid, column, 1), text) << "column " << column;
  for (const auto& [column, text] : {std::pair{4, "Study Date"}, {7, "Modalities"}})
    EXPECT_EQ(ShownText(grid, column, 0), text) << "column " << column;
}

}  // namespace
