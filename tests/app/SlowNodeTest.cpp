// Search and retrieve against a slow node: "Abort!" (and "End") while they wait keep the rows
// shown so far and report the failure, listed or not, a header click given during a search
// sorts the list once it is filled, an aborted retrieve never shares its association with
// the next checked row, one failed study of a retrieve does not stop the others, and a sort
// given during a retrieve changes neither which studies go nor which rows are unticked. The
// highlight after the node's list, and the window while a silent node is waited for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <functional>
#include <optional>

#include "app/BrowserState.h"
#include "app/Clock.h"
#include "app/Gridfunctions.h"
#include "app/ShutDown.h"
#include "app/TFindForm.h"
#include "db/SQLdb.h"
#include "db/StudyInfo.h"
#include "net/Socket.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SlowPeer.h"

namespace {

class SlowNode : public testing::Test {
 protected:
  void SetUp() override {
    SetTodayForTests([] { return QDate(2024, 3, 1); });
    folder.Write("trevalind.cfg", ConfigRecord(FreePort(), "KORVA", 1));
  }
  void TearDown() override {
    browser.reset();
    SetTodayForTests({});
  }
  void StartBrowserWith(SlowPeer& peer) {
    folder.Write("remote.txt", "SLOW,127.0.0.1," + peer.port() + "\r\n");
    browser = std::make_unique<RunningBrowser>(folder.path());
    FindForm->ComboBox1->setCurrentIndex(1);
    FindForm->ComboBox1Change();
    FindForm->Memo1->clear();
  }
  // Whether a search has shown its second study, so it still runs.
  static std::function<bool()> SecondStudyShown() {
    return [] { return !FindForm->StringGrid1->Cell(0, 2).isEmpty(); };
  }
  QStringList Memo() const {
    return FindForm->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts);
  }
  void CheckRows(const std::vector<std::string>& uids) {
    StringGrid& grid = *FindForm->StringGrid1;
    grid.SetRowCount(int(uids.size()) + 1);
    for (size_t i = 0; i < uids.size(); ++i) {
      StudyInfo study;
      study.StudyInstanceUID = uids[i];
      FillStudyRow(grid, study, int(i) + 1);
      SetCellChecked(grid, 0, int(i) + 1, 1);
    }
  }
  TempFolder folder;
  RecordingUi ui;
  std::optional<ClickWhen> click;
  std::unique_ptr<RunningBrowser> browser;
};

TEST_F(SlowNode, AbortedSearchKeepsTheRowsShownSoFarAndFails) {
  SlowPeer peer(5, 0, 300);
  StartBrowserWith(peer);
  StringGrid& grid = *FindForm->StringGrid1;
  click.emplace([&] { return !grid.Cell(0, 1).isEmpty(); }, FindForm->Button5);
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  // The abort is seen after the next response, which is not shown.
  EXPECT_EQ(Memo(), QStringList{"ERROR: Study Query Failed!"});
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), "Slow^1");
  EXPECT_TRUE(CellHasCheckBox(grid, 0, 1));
}

// "Abort!" was looked at only after a response that was listed: against a node whose answers are
// of other modalities, the click stayed held until the search had ended, which then reported
// success. It ends the search at the next response, listed or not.
TEST_F(SlowNode, AbortEndsASearchWhoseAnswersAreNotListed) {
  SlowPeer peer(5, 0, 150, 16, "MR");
  StartBrowserWith(peer);
  // Given while the association opens, at the first pass of the event loop.
  click.emplace([] { return true; }, FindForm->Button5);
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  EXPECT_EQ(Memo(), QStringList{"ERROR: Study Query Failed!"});
  EXPECT_EQ(FindForm->StringGrid1->RowCount(), 2);
}

// A search result's row as the slow peer sends it: the cells it sends no value for stay empty.
QStringList SentCells(const SlowPeer::Result& sent) {
  QStringList cells(13);
  cells[0] = QString::fromStdString(sent.patientName);
  cells[1] = QString::fromStdString(sent.patientId);
  cells[6] = QString::fromStdString(sent.studyId);
  cells[7] = "ECG";
  cells[kStudyUidColumn] = QString::fromStdString(sent.uid);
  return cells;
}

// A header click given while a search filled the grid between the node's responses sorted the
// list under it, so the search could write a study into a row that held another one. The rows
// the search fills stay those of its studies, each row holds one whole study, and the click
// sorts the list once the search has filled it.
TEST_F(SlowNode, AHeaderClickDuringASearchSortsTheListOnceItIsFilled) {
  constexpr int kStudies = 5;
  SlowPeer peer(kStudies, 0, 150);
  StartBrowserWith(peer);
  StringGrid& grid = *FindForm->StringGrid1;
  // Once the second study shows: a click on the title of "ID", which reverses the order.
  const ActWhen clickDuringSearch(SecondStudyShown(),
                                  [&] { ClickTitle(FindForm->windowHandle(), grid, 1); });
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  EXPECT_TRUE(clickDuringSearch.Acted()) << "the click was not given during the search";
  QCoreApplication::processEvents();  // sends on whatever input is still held

  EXPECT_EQ(Memo(), QStringList{"Study Query OK!, found 5 studies"});
  ASSERT_EQ(grid.RowCount(), kStudies + 1);
  const QString uidStem = "1.2.826.0.1.3680043.8.498.90.";
  QStringList ids;
  for (int row = 1; row <= kStudies; ++row) {
    const QString uid = grid.Cell(kStudyUidColumn, row);
    ASSERT_TRUE(uid.startsWith(uidStem)) << "row " << row << ": " << uid.toStdString();
    QStringList cells;
    for (int column = 0; column < grid.ColCount(); ++column) cells << grid.Cell(column, row);
    const QStringList expected = SentCells(SlowPeer::Study(uid.mid(uidStem.size()).toInt()));
    EXPECT_EQ(cells, expected) << "row " << row;
    EXPECT_EQ(grid.Object(0, row), 1u) << "row " << row << ": a box, not ticked";
    ids << cells[1];
  }
  EXPECT_EQ(ids, QStringList({"95", "96", "97", "98", "99"})) << "not sorted by the click";
}

// "Local" chosen while a search waited for the node replaced the list under it, and the search
// went on writing the node's studies into the local list's rows by number: a row then held a
// remote study beside what was left of a local one. The search stops at the replacement and the
// local list stays as it was loaded.
TEST_F(SlowNode, ASearchStopsWhenItsListIsReplacedMeanwhile) {
  constexpr int kStudies = 5;
  SlowPeer peer(kStudies, 0, 150);
  StartBrowserWith(peer);
  {
    SQLdb db("ecg", kOpenReadWrite);
    ASSERT_TRUE(db.isOpen);
    for (int k = 1; k <= 3; ++k)
      ASSERT_EQ(db.Exec("INSERT INTO Study (PatientName, PatientID, StudyModality, "
                        "StudyInstanceUID) VALUES (?, ?, 'ECG', ?)",
                        {"Local^" + std::to_string(k), "L" + std::to_string(k),
                         "1.9." + std::to_string(k)}),
                0);
  }
  StringGrid& grid = *FindForm->StringGrid1;
  const ActWhen chooseLocal(SecondStudyShown(), [] {
    FindForm->ComboBox1->setCurrentIndex(0);
    FindForm->ComboBox1Change();
  });
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  EXPECT_TRUE(chooseLocal.Acted()) << "\"Local\" was not chosen during the search";
  QCoreApplication::processEvents();

  EXPECT_EQ(Memo(), QStringList{"ERROR: Study Query Failed!"});
  ASSERT_EQ(grid.RowCount(), 4);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(grid.Cell(0, row), "Local^" + QString::number(row)) << "row " << row;
    EXPECT_EQ(grid.Cell(1, row), "L" + QString::number(row)) << "row " << row;
    EXPECT_EQ(grid.Cell(kStudyUidColumn, row), "1.9." + QString::number(row)) << "row " << row;
  }
}

struct RetrieveAbortCase {
  const char* what;
  int associationsAllowed;
  QStringList moveLines;  // the memo lines about moves and associations, in order
  std::vector<std::vector<std::string>> movesPerAssociation;
  bool secondRowStaysChecked;
};

class RetrieveAbort : public SlowNode, public testing::WithParamInterface<RetrieveAbortCase> {};

// After "Abort!" the association is aborted and the next checked row goes out on a new one;
// when that cannot be opened, the rows not handled stay checked.
TEST_P(RetrieveAbort, NextRowGoesOutOnANewAssociation) {
  const RetrieveAbortCase& c = GetParam();
  SlowPeer peer(0, 5, 200, c.associationsAllowed);
  StartBrowserWith(peer);
  CheckRows({"1.2.3.1", "1.2.3.2"});
  click.emplace([this] { return !Memo().filter("Faltan: ").isEmpty(); }, FindForm->Button5);
  QTest::mouseClick(FindForm->Button10, Qt::LeftButton);
  const QStringList lines = Memo();
  EXPECT_EQ(lines.first(), "Faltan: 5");
  QStringList moveLines;
  for (const QString& line : lines)
    if (!line.startsWith("Faltan: ")) moveLines << line;
  EXPECT_EQ(moveLines, c.moveLines) << lines.join("|").toStdString();
  EXPECT_EQ(peer.Moves(), c.movesPerAssociation);
  StringGrid& grid = *FindForm->StringGrid1;
  EXPECT_FALSE(IsCellChecked(grid, 0, 1));
  EXPECT_EQ(IsCellChecked(grid, 0, 2), c.secondRowStaysChecked);
}

INSTANTIATE_TEST_SUITE_P(Cases, RetrieveAbort,
                         testing::Values(RetrieveAbortCase{"new_association",
                                                           2,
                                                           {"ERROR: Move Failed!", "Move Ok!"},
                                                           {{"1.2.3.1"}, {"1.2.3.2"}},
                                                           false},
                                         RetrieveAbortCase{
                                             "no_new_association",
                                             1,
                                             {"ERROR: Move Failed!", "Association Failed!"},
                                             {{"1.2.3.1"}},
                                             true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(SlowNode, FailedStudyAmongThreeIsReportedAndEveryRowEndsUnchecked) {
  SlowPeer peer(0, 1, 0);
  StartBrowserWith(peer);
  CheckRows({"1.2.3.1", SlowPeer::kFailingUid, "1.2.3.3"});
  QTest::mouseClick(FindForm->Button10, Qt::LeftButton);
  EXPECT_EQ(Memo().filter("Move"), (QStringList{"Move Ok!", "ERROR: Move Failed!", "Move Ok!"}));
  EXPECT_EQ(peer.Moves(),
            (std::vector<std::vector<std::string>>{{"1.2.3.1", SlowPeer::kFailingUid, "1.2.3.3"}}));
  for (int row = 1; row <= 3; ++row) EXPECT_FALSE(IsCellChecked(*FindForm->StringGrid1, 0, row));
}

// Move Study went down the rows by index and processed events between the node's responses, so
// a header click given meanwhile re-sorted the rows under it: it then unticked the study that
// had come to stand at the row it had begun with, skipped a ticked study and moved another twice.
// Every ticked study goes once, and the studies unticked are exactly those that went.
struct MoveDuringSortCase {
  const char* what;
  int associationsAllowed;
  bool abortTheFirst;
  QStringList moveLines;  // the memo lines about moves and associations, in order
  std::vector<std::vector<std::string>> movesPerAssociation;
  QStringList tickedAfter;  // Study Instance UIDs, in the list's order after the click
};

class MoveDuringSort : public SlowNode, public testing::WithParamInterface<MoveDuringSortCase> {};

TEST_P(MoveDuringSort, MovesEachTickedStudyOnceAndUnticksOnlyThoseMoved) {
  const MoveDuringSortCase& c = GetParam();
  SlowPeer peer(0, 2, 150, c.associationsAllowed);
  StartBrowserWith(peer);
  // By name the rows stand in one order, by instance UID in the reverse one.
  StringGrid& grid = *FindForm->StringGrid1;
  constexpr int kRows = 5;
  grid.SetRowCount(kRows + 1);
  for (int row = 1; row <= kRows; ++row) {
    StudyInfo study;
    study.PatientName = "Name^" + std::to_string(row);
    study.StudyInstanceUID = "1.2.3." + std::to_string(kRows + 1 - row);
    FillStudyRow(grid, study, row);
  }
  for (int row : {1, 3, 5}) SetCellChecked(grid, 0, row, 1);  // 1.2.3.5, 1.2.3.3, 1.2.3.1
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());

  // While the first study's move waits for the node: a click on the title of "Study Instance
  // UID", which reverses the rows.
  QTimer clickDuringMove;
  clickDuringMove.setInterval(0);
  QObject::connect(&clickDuringMove, &QTimer::timeout, [&] {
    if (Memo().filter("Faltan: ").isEmpty()) return;
    clickDuringMove.stop();
    ClickTitle(FindForm->windowHandle(), grid, kStudyUidColumn);
    if (c.abortTheFirst) QTest::mouseClick(FindForm->Button5, Qt::LeftButton);
  });
  clickDuringMove.start();
  QTest::mouseClick(FindForm->Button10, Qt::LeftButton);
  EXPECT_FALSE(clickDuringMove.isActive()) << "the click was not given during the move";

  QStringList moveLines, uids, ticked;
  for (const QString& line : Memo())
    if (!line.startsWith("Faltan: ")) moveLines << line;
  for (int row = 1; row < grid.RowCount(); ++row) {
    uids << grid.Cell(kStudyUidColumn, row);
    if (IsCellChecked(grid, 0, row)) ticked << grid.Cell(kStudyUidColumn, row);
  }
  ASSERT_EQ(uids, QStringList({"1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.4", "1.2.3.5"}))
      << "the header click did not sort the list";
  EXPECT_EQ(moveLines, c.moveLines);
  EXPECT_EQ(peer.Moves(), c.movesPerAssociation);
  EXPECT_EQ(ticked, c.tickedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveDuringSort,
    testing::Values(MoveDuringSortCase{"all_go",
                                       16,
                                       false,
                                       {"Move Ok!", "Move Ok!", "Move Ok!"},
                                       {{"1.2.3.5", "1.2.3.3", "1.2.3.1"}},
                                       {}},
                    // The first is aborted and no new association can be opened for the rest.
                    MoveDuringSortCase{"first_aborted_then_no_association",
                                       1,
                                       true,
                                       {"ERROR: Move Failed!", "Association Failed!"},
                                       {{"1.2.3.5"}},
                                       {"1.2.3.1", "1.2.3.3"}}),
    [](const auto& info) { return std::string(info.param.what); });

// "End" pressed while a search processes events runs the shut-down from inside the handler.
TEST_F(SlowNode, EndDuringASearchShutsDown) {
  SlowPeer peer(3, 0, 200);
  StartBrowserWith(peer);
  click.emplace([] { return !FindForm->StringGrid1->Cell(0, 1).isEmpty(); }, FindForm->Button1);
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  EXPECT_TRUE(browser->exited);
}

// Choosing "Local" again after a search of a node left the highlight on the row number it had in
// the node's list, where the local list has another study. The highlight stays on the study the
// user chose only when the local list holds it too.
struct HighlightCase {
  const char* what;
  int chosenRow;         // in the node's list, Slow^1 to Slow^5 by name
  int highlightedAfter;  // in the local list: Adams^Ann, Baker^Bob, Clark^Cy, Slow^2; 0 for none
};

class HighlightAfterLocal : public SlowNode, public testing::WithParamInterface<HighlightCase> {};

TEST_P(HighlightAfterLocal, StaysOnlyOnTheStudyTheUserChose) {
  const HighlightCase& c = GetParam();
  SlowPeer peer(5, 0, 0);
  StartBrowserWith(peer);
  {
    SQLdb db("ecg", kOpenReadWrite);
    ASSERT_TRUE(db.isOpen);
    // Slow^2 is the node's second study, kept here too.
    for (const auto& [name, uid] : {std::pair{"Adams^Ann", "1.1"},
                                    {"Baker^Bob", "1.2"},
                                    {"Clark^Cy", "1.3"},
                                    {"Slow^2", "1.2.826.0.1.3680043.8.498.90.2"}})
      ASSERT_EQ(db.Exec("INSERT INTO Study (PatientName, StudyModality, StudyInstanceUID) "
                        "VALUES (?, 'ECG', ?)",
                        {name, uid}),
                0);
  }
  StringGrid& grid = *FindForm->StringGrid1;
  QTest::mouseClick(FindForm->Button4, Qt::LeftButton);
  ASSERT_EQ(Memo(), QStringList{"Study Query OK!, found 5 studies"});
  const GridRect cell = grid.CellRect(1, c.chosenRow);
  QTest::mouseClick(FindForm->windowHandle(), Qt::LeftButton, {},
                    grid.viewport()->mapTo(FindForm, QPoint(cell.left + 5, cell.top + 5)));
  ASSERT_EQ(grid.Row(), c.chosenRow);
  const QString chosen = grid.Cell(kStudyUidColumn, c.chosenRow);

  FindForm->ComboBox1->setCurrentIndex(0);
  emit FindForm->ComboBox1->activated(0);  // "Local"
  ASSERT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.Row(), c.highlightedAfter)
      << "highlighted " << grid.Cell(0, grid.Row()).toStdString();
  if (c.highlightedAfter != 0) {
    EXPECT_EQ(grid.Cell(kStudyUidColumn, grid.Row()), chosen);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HighlightAfterLocal,
                         testing::Values(HighlightCase{"kept_locally", 2, 4},
                                         HighlightCase{"not_kept_locally", 3, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

// Accepts connections and never answers: the kernel completes them, nobody reads.
class SilentNode {
 public:
  SilentNode() {
    for (int attempt = 0; attempt < 5 && !listener_.IsListening(); ++attempt)
      listener_.Listen(FreePort());
  }
  std::string port() const { return std::to_string(listener_.LocalPort()); }

 private:
  Socket listener_;
};

struct SilentWaitCase {
  const char* what;
  QPushButton* TFindForm::*button;
  const char* memo;
};

class SilentNodeWait : public SlowNode, public testing::WithParamInterface<SilentWaitCase> {
 protected:
  // The browser with the silent node chosen, waiting for it at each step for 1 s.
  void StartBrowserWithSilentNode() {
    browser.reset();
    folder.Write("remote.txt", "SILENT,127.0.0.1," + node.port() + "\r\n");
    browser = std::make_unique<RunningBrowser>(folder.path());
    FindForm->ComboBox1->setCurrentIndex(1);
    FindForm->ComboBox1Change();
    FindForm->Memo1->clear();
    RemoteTimeoutSeconds = 1;
  }
  void TearDown() override {
    RemoteTimeoutSeconds = 60;
    SlowNode::TearDown();
  }
  SilentNode node;
};

// An echo to a node that accepted the connection and never answered froze the window until its
// time-out: no repaint, no busy cursor; Search and Move Study opened their association the same
// way. The window repaints and shows the busy cursor while they wait, and each still fails as
// before once the time-out has passed.
TEST_P(SilentNodeWait, KeepsTheWindowDrawnAndBusyAndFailsAfterTheTimeOut) {
  const SilentWaitCase& c = GetParam();
  StartBrowserWithSilentNode();

  std::atomic<bool> waiting{true};
  PaintCounter paints(waiting);
  bool busyWhileWaiting = false;
  QTimer heartbeat;  // asks for a paint as a window uncovered by the user would
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    QWidget* viewport = FindForm->StringGrid1->viewport();
    viewport->removeEventFilter(&paints);
    viewport->installEventFilter(&paints);
    viewport->update();
    const QCursor* cursor = QApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::WaitCursor) busyWhileWaiting = true;
  });
  heartbeat.start(50);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(FindForm->*c.button, Qt::LeftButton);
  const qint64 waited = clock.elapsed();
  waiting = false;
  heartbeat.stop();

  EXPECT_GT(paints.paints.load(), 0) << "the window did not repaint while it waited";
  EXPECT_TRUE(busyWhileWaiting) << "no busy cursor while it waited";
  EXPECT_EQ(Memo(), QStringList{c.memo});
  EXPECT_GE(waited, 900) << "it gave up before its time-out";
}

// "End" pressed while Echo, Search or Move Study waited for a node that never answers was held
// as input until the wait's time-out (60 s): the program ended a minute late. Clicked, or
// pressed by Space where it has the focus, it ends the program at once, while the wait still
// runs, as the close box does.
TEST_P(SilentNodeWait, EndEndsTheProgramWhileItStillWaits) {
  QStringList memoAtExit;  // outlives the browsers whose shut-down writes it
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Space on End" : "a click on End");
    StartBrowserWithSilentNode();
    memoAtExit = {"(not ended during the wait)"};
    SetProcessExitForTests([&] { memoAtExit = Memo(); });
    FindForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FindForm->windowHandle()));
    if (byKey) FindForm->Button1->setFocus();
    // Once the wait has begun (the busy cursor shows), through the window as the window system
    // hands it over.
    const ActWhen end([] { return QApplication::overrideCursor() != nullptr; },
                      [byKey] {
                        if (byKey)
                          QTest::keyClick(FindForm->windowHandle(), Qt::Key_Space);
                        else
                          ClickThroughWindow(*FindForm->Button1);
                      });
    emit(FindForm->*GetParam().button)->clicked();  // leaves the focus where it is
    EXPECT_TRUE(end.Acted()) << "End was not given during the wait";
    EXPECT_EQ(memoAtExit, QStringList()) << "the program ended only once the wait was over";
  }
}

// Only what clicks "End" went past the held input: any key given to it while it had the focus
// (Tab, which is for the next control), and Space after a held wheel over the node list, which
// takes the focus from it, acted ahead of the input before them. Those keys are held, in order.
TEST_P(SilentNodeWait, OtherInputToEndOrAfterAFocusMoveIsHeld) {
  const struct {
    const char* what;
    std::function<void()> give;
  } kCases[] = {
      {"Tab on a focused End", [] { QTest::keyClick(FindForm->windowHandle(), Qt::Key_Tab); }},
      {"a wheel over the node list, then Space",
       [] {
         QWidget* list = FindForm->ComboBox1;
         const QPointF centre = QRectF(list->rect()).center();
         QWheelEvent wheel(centre, list->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(list, &wheel);
         QTest::keyClick(FindForm->windowHandle(), Qt::Key_Space);
       }},
  };
  QStringList memoAtExit;  // outlives the browsers whose shut-down writes it
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartBrowserWithSilentNode();
    memoAtExit = {"(not ended)"};
    SetProcessExitForTests([&] { memoAtExit = Memo(); });
    FindForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FindForm->windowHandle()));
    FindForm->Button1->setFocus();
    bool endKeptTheFocus = false;
    const ActWhen give([] { return QApplication::overrideCursor() != nullptr; },
                       [&] {
                         c.give();
                         endKeptTheFocus = FindForm->Button1->hasFocus();
                       });
    emit(FindForm->*GetParam().button)->clicked();  // leaves the focus where it is
    ASSERT_TRUE(give.Acted()) << "nothing was given during the wait";
    EXPECT_TRUE(endKeptTheFocus) << "a key went past the held input";
    EXPECT_NE(memoAtExit, QStringList()) << "the program ended during the wait";
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentNodeWait,
    testing::Values(SilentWaitCase{"echo", &TFindForm::Button3, "Echo Failed!: SILENT"},
                    SilentWaitCase{"search", &TFindForm::Button4, "ERROR: Study Query Failed!"},
                    SilentWaitCase{"move_study", &TFindForm::Button10, "Association Failed!"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
