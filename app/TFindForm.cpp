// The browser window: its components, the event hook for start-up, and the small handlers.
#include "app/TFindForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/BackgroundWork.h"
#include "app/BrowserState.h"
#include "app/Clock.h"
#include "app/EcgWindowLink.h"
#include "app/Gridfunctions.h"
#include "app/ScpConfig.h"
#include "app/ShutDown.h"
#include "app/TQSsetup.h"
#include "db/StudyFiles.h"
#include "dicom/util/Log.h"
#include "ecg/Study.h"
#include "platform/ExeFolder.h"
#include "platform/gui/Cp1252.h"
#include "platform/gui/ImageCanvas.h"
#include "platform/gui/ShowModal.h"
#include "platform/gui/UiServices.h"

TFindForm* FindForm = nullptr;
// FormCreate reads this inside the constructor, so it takes effect only when set before the window
// is built; when empty, the executable's own folder is used.
std::string BrowserExeFolderOverride;

namespace {

struct ColumnTitle {
  const char* title;
  int width;
};
// Entry c gives the title and pixel width of grid column c, and FormCreate writes them into header
// row 0; the last entry, index 12, is the column kStudyUidColumn names.
constexpr ColumnTitle kColumns[13] = {{"Name", 250},
                                      {"ID", 50},
                                      {"Sex", 50},
                                      {"Age", 50},
                                      {"Study Date", 100},
                                      {"Study Time", 100},
                                      {"Study ID", 50},
                                      {"Modalities", 50},
                                      {"Study Description", 150},
                                      {"Accession N.", 50},
                                      {"Institution", 200},
                                      {"Ref. Physician's Name", 150},
                                      {"Study Instance UID", 300}};

// Every left-bar button is 81 by 28 at x 8; callers step y by 36 (28 high plus an 8-pixel gap), so
// Search at 48 is followed by Today at 84.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int y) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(8, y, 81, 28);
  return button;
}

}  // namespace

TFindForm::TFindForm(QWidget* parent) : QWidget(parent) {
  setObjectName("FindForm");
  setWindowTitle(QString(kChartBanner) + " 1.6");
  setFixedSize(868, 571);
  BuildLeftBar();
  BuildFilterBar();
  // Two rows: the fixed header row 0 and one data row 1.
  StringGrid1 = new StringGrid(13, 2, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->setGeometry(96, 48, 768, 410);
  // The columns were laid out for Tahoma at 8 points; the wider system sans would cut an
  // eight-digit date in "Age" short, so a face of Tahoma's widths stands in where it is missing.
  StringGrid1->setFont(MakePixelFont("Tahoma", PointsToPixels(8), false));
  // A study is known by its instance UID: the highlight stays with the study the user chose.
  StringGrid1->SetKeyColumn(kStudyUidColumn);
  // Every cell, header included, is drawn through DrawCheckBoxCell.
  StringGrid1->onDrawCell = [this](int c, int r, const GridRect& rect, QPainter& painter) {
    DrawCheckBoxCell(*StringGrid1, c, r, rect, painter);
  };
  StringGrid1->onMouseDown = [this](Qt::MouseButton b, int x, int y) {
    StringGrid1MouseDown(b, x, y);
  };
  StringGrid1->onMouseUp = [this](Qt::MouseButton b, int x, int y) { StringGrid1MouseUp(b, x, y); };
  StringGrid1->onDblClick = [this] { StringGrid1DblClick(); };
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // The pane spans the window's full width at y 466 (571 - 105), below the grid, which ends at 458
  // (48 + 410).
  Memo1->setGeometry(0, 571 - 105, 868, 105);
  // Runs last because it writes into StringGrid1, Edit3 and Edit4, which must already exist.
  FormCreate();
}

void TFindForm::BuildLeftBar() {
  Button4 = MakeButton(this, "Button4", "Search", 48);
  Button6 = MakeButton(this, "Button6", "Today", 84);
  Button7 = MakeButton(this, "Button7", "Yesterday", 120);
  Button5 = MakeButton(this, "Button5", "Abort!", 156);
  Button9 = MakeButton(this, "Button9", "Scan Folder", 192);
  Button10 = MakeButton(this, "Button10", "Move Study", 228);
  Button11 = MakeButton(this, "Button11", "Delete Study", 264);
  Button2 = MakeButton(this, "Button2", "Setup", 300);
  Button8 = MakeButton(this, "Button8", "About", 336);
  Button1 = MakeButton(this, "Button1", "End", 420);
  // "End" during a wait for a node or the database ends the program at once, as the close box.
  MarkAsEndingTheProgram(*Button1);
  // Button3 is missing here; BuildFilterBar connects it.
  const std::pair<QPushButton*, void (TFindForm::*)()> handlers[] = {
      {Button1, &TFindForm::Button1Click},   {Button2, &TFindForm::Button2Click},
      {Button4, &TFindForm::Button4Click},   {Button5, &TFindForm::Button5Click},
      {Button6, &TFindForm::Button6Click},   {Button7, &TFindForm::Button7Click},
      {Button8, &TFindForm::Button8Click},   {Button9, &TFindForm::Button9Click},
      {Button10, &TFindForm::Button10Click}, {Button11, &TFindForm::Button11Click}};
  for (const auto& [button, handler] : handlers)
    connect(button, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
}

void TFindForm::BuildFilterBar() {
  // Each label sits at y 2, above the edit of the same x at y 18.
  auto label = [this](const QString& text, int x) {
    auto* l = new QLabel(text, this);
    l->setGeometry(x, 2, 100, 16);
  };
  auto edit = [this](const char* name, int x, int w) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setGeometry(x, 18, w, 22);
    return e;
  };
  label("Patient ID", 96);
  Edit1 = edit("Edit1", 96, 100);
  label("Patient Name", 204);
  Edit2 = edit("Edit2", 204, 160);
  CheckBox1 = new QCheckBox("From", this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setGeometry(372, 0, 80, 18);
  Edit3 = edit("Edit3", 372, 80);
  CheckBox2 = new QCheckBox("To", this);
  CheckBox2->setObjectName("CheckBox2");
  CheckBox2->setGeometry(460, 0, 80, 18);
  Edit4 = edit("Edit4", 460, 80);
  // toggled fires only on a change, so the starting unchecked state needs the edits disabled here.
  Edit3->setEnabled(false);
  Edit4->setEnabled(false);
  // The desktop check box reports programmatic changes too; "Today" relies on that.
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
  label("Server", 548);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setGeometry(548, 18, 180, 22);
  // Index 0 is always "Local"; index n from 1 stands for row n of the setup's server grid, which
  // Button2Click relies on when it refills this list.
  ComboBox1->addItem("Local");
  // User choices only: a programmatic selection runs no handler.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  Button3 = new QPushButton("Echo", this);
  Button3->setObjectName("Button3");
  Button3->setGeometry(736, 16, 70, 26);
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TFindForm::FormCreate() {
  for (int c = 0; c < 13; ++c) {
    StringGrid1->SetCell(c, 0, kColumns[c].title);
    StringGrid1->SetColWidth(c, kColumns[c].width);
  }
  const QString today = QString::fromStdString(DateText(Today()));
  Edit3->setText(today);
  Edit4->setText(today);
  ExeFolder = BrowserExeFolderOverride.empty() ? ExecutableFolder() : BrowserExeFolderOverride;
  // The event waits in the queue until the event loop runs, and Dispatch then calls StartUp.
  QCoreApplication::postEvent(this, new QEvent(kStartUpEvent));
}

bool TFindForm::event(QEvent* event) { return Dispatch(event); }

bool TFindForm::Dispatch(QEvent* event) {
  if (event->type() == kStartUpEvent) {
    // started_ makes StartUp run at most once even if the event arrives again; the event counts as
    // handled either way.
    if (!started_) {
      started_ = true;
      StartUp();
    }
    return true;
  }
  return QWidget::event(event);
}

void TFindForm::AppendMemo(const QString& line) { Memo1->appendPlainText(line); }

bool TFindForm::LocalSelected() const { return ComboBox1->currentIndex() == 0; }

// Button1Click goes through close(), so "End" and the close box both reach ShutDownProgram.
void TFindForm::closeEvent(QCloseEvent* event) {
  event->accept();
  ShutDownProgram();
}

void TFindForm::Button1Click() { close(); }

// Only sets the flag; any stop happens where a running operation next reads it.
void TFindForm::Button5Click() { AbortRequested = true; }

void TFindForm::CheckBox1Click() { Edit3->setEnabled(CheckBox1->isChecked()); }
void TFindForm::CheckBox2Click() { Edit4->setEnabled(CheckBox2->isChecked()); }

void TFindForm::Button6Click() {
  // Checking an unchecked box emits toggled, so CheckBox1Click enables the edit; a box already
  // checked emits nothing, but its edit is already enabled.
  CheckBox1->setChecked(true);
  CheckBox2->setChecked(true);
  const QString today = QString::fromStdString(DateText(Today()));
  Edit3->setText(today);
  Edit4->setText(today);
}

void TFindForm::Button7Click() {
  CheckBox1->setChecked(true);
  CheckBox2->setChecked(true);
  const QDate today = Today();
  // For example, run on 15 March, From gets 14 March and To gets 15 March.
  Edit3->setText(QString::fromStdString(DateText(today.addDays(-1))));
  Edit4->setText(QString::fromStdString(DateText(today)));
}

void TFindForm::Button8Click() {
  Ui().ShowMessage(this, QString(kChartBanner) + "\nVersion 1.6\nAll rights reserved.");
}

void TFindForm::ComboBox1Change() {
  const int index = ComboBox1->currentIndex();
  if (index == 0) {
    // Local means this program's own service at the loopback address, with the configured port and
    // AE title; the list is refilled from the database, and only Delete Study applies.
    RemoteHost = "127.0.0.1";
    RemotePort = ConfigText(ScpConfig.port);
    RemoteAETitle = ConfigText(ScpConfig.aeTitle);
    FillLocalStudyList(*StringGrid1, kLocalStudyListSql);
    Button11->setEnabled(true);
    Button10->setEnabled(false);
    return;
  }
  // Row n of the server grid holds AE title, host and port in columns 0, 1 and 2 for combo index
  // n.
  StringGrid& servers = *QSsetup->StringGrid2;
  // Also catches -1, which currentIndex gives when the box has no current item.
  if (index < 1 || index >= servers.RowCount()) return;  // no such node
  RemoteAETitle = ToCp1252(servers.Cell(0, index));
  RemoteHost = ToCp1252(servers.Cell(1, index));
  RemotePort = ToCp1252(servers.Cell(2, index));
  // SetRowCount(2) drops every data row but row 1, and EmptyRow clears that one.
  StringGrid1->SetRowCount(2);
  // Texts and slots: a box left over from the local list must not send an empty UID.
  StringGrid1->EmptyRow(1);
  Button11->setEnabled(false);
  Button10->setEnabled(true);
}

void TFindForm::StringGrid1MouseDown(Qt::MouseButton, int x, int y) {
  // Preset because row is read even when MouseToCell reports no cell; lastPressRow_ then becomes
  // -1, and 0 means the header.
  int column = 0, row = -1;
  lastPressRow_ = StringGrid1->MouseToCell(x, y, column, row) ? row : -1;
  if (HitCellCheckBox(*StringGrid1, x, y, column, row) &&
      CellHasCheckBox(*StringGrid1, column, row))
    SetCellChecked(*StringGrid1, column, row, IsCellChecked(*StringGrid1, column, row) ? 0 : 1);
}

void TFindForm::StringGrid1MouseUp(Qt::MouseButton, int x, int y) {
  // Only releases within the header strip, the top 24 pixels, sort.
  if (y >= StringGrid::kRowHeight) return;
  for (int c = 0; c < StringGrid1->ColCount(); ++c) {
    const GridRect rect = StringGrid1->CellRect(c, 0);
    // Strict comparisons leave out a column's left edge; column 0 at [0, 250) sorts for x 1 to
    // 249. A column out of view has an empty rectangle, which no x lies strictly inside.
    if (rect.left < x && x < rect.right) {
      if (searchesFilling_ > 0)
        sortsAfterSearch_.push_back(c);
      else
        SortGridByColumn(*StringGrid1, c);
      return;
    }
  }
}

void TFindForm::StringGrid1DblClick() {
  // lastPressRow_ comes from the press of this double click; the study used is the current row,
  // Row().
  if (lastPressRow_ <= 0) return;  // the header, or no cell
  const int row = StringGrid1->Row();
  if (!LocalSelected()) {
    // On a remote list, a double click ticks the row and runs Move Study on the ticked rows.
    SetCellChecked(*StringGrid1, 0, row, 1);
    Button10Click();
    return;
  }
  std::vector<std::string> files;
  // Locally, the study's files are looked up by its UID text, converted to code page 1252, and
  // shown in the ECG window.
  GetStudyFiles(files, ToCp1252(StringGrid1->Cell(kStudyUidColumn, row)));
  ShowStudyInEcgWindow(files);
}

void TFindForm::Button2Click() {
  ShowModal(*QSsetup);
  // The list is rebuilt after the setup dialog closes, so item n matches server row n again.
  ComboBox1->clear();
  ComboBox1->addItem("Local");
  const StringGrid& servers = *QSsetup->StringGrid2;
  for (int row = 1; row < servers.RowCount(); ++row) ComboBox1->addItem(servers.Cell(0, row));
  // A programmatic selection emits no activated, so the grid is not refilled here.
  ComboBox1->setCurrentIndex(0);
  LogLevel = ScpConfig.logLevel;
}
