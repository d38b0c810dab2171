// Input given while the local list reloads. The reload's wait used to leave keys and clicks in
// the window system's queue, where nothing woke the main loop for them once the list stood: they
// showed only when the next input arrived, and a header click that did get through sorted the
// list that was about to be replaced, so it was lost. Input given meanwhile must act on nothing
// until the list stands, and then take effect, in the order it was given, without any further
// event. Input aimed at the rows is the exception: by then another study may stand at its point,
// so it is dropped, and so is a click on the rows that came while a header click sorted them, and
// the double click that Qt makes of a dropped press and the next one.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <tuple>
#include <utility>

#include "app/Clock.h"
#include "app/Gridfunctions.h"
#include "app/TFindForm.h"
#include "app/TQSsetup.h"
#include "db/SQLdb.h"
#include "platform/gui/ShowModal.h"
#include "platform/gui/UiServices.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/DatabaseLock.h"

namespace {

// Sees mouse buttons released on the grid, once each release has been handled.
class GridClickWatch : public QObject {
 public:
  explicit GridClickWatch(StringGrid& grid) : viewport_(*grid.viewport()) {
    viewport_.installEventFilter(this);
  }
  ~GridClickWatch() override { viewport_.removeEventFilter(this); }
  // Runs the main loop as the program runs it until `releases` releases have been handled; only
  // what the input itself causes may end the wait. False when nothing ended it within 5 s.
  bool Wait(int releases = 1) {
    if (handled_ >= releases) return true;
    QEventLoop loop;
    loop_ = &loop;
    awaited_ = releases;
    QTimer::singleShot(5000, &loop, [&] { loop.quit(); });
    loop.exec();
    loop_ = nullptr;
    return handled_ >= releases;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, this, [this] {
        if (++handled_ >= awaited_ && loop_) loop_->quit();
      });
    return false;
  }

 private:
  QWidget& viewport_;
  QEventLoop* loop_ = nullptr;
  int handled_ = 0;
  int awaited_ = 1;
};

QStringList Column(const StringGrid& grid, int column) {
  QStringList texts;
  for (int row = 1; row < grid.RowCount(); ++row) texts << grid.Cell(column, row);
  return texts;
}

QStringList TickedNames(const StringGrid& grid) {
  QStringList names;
  for (int row = 1; row < grid.RowCount(); ++row)
    if (IsCellChecked(grid, 0, row)) names << grid.Cell(0, row);
  return names;
}

// By name the rows stand in one order, by Patient ID and by instance UID in the reverse one.
void AddStudiesNamedInReverseUidOrder() {
  SQLdb db("ecg", kOpenReadWrite);
  ASSERT_TRUE(db.isOpen);
  for (const auto& [name, id, uid] : {std::tuple{"Adams^Ann", "000003", "1.3"},
                                      {"Baker^Bob", "000002", "1.2"},
                                      {"Clark^Cy", "000001", "1.1"}})
    ASSERT_EQ(db.Exec("INSERT INTO Study (PatientName, PatientID, StudyModality, "
                      "StudyInstanceUID) VALUES (?, ?, 'ECG', ?)",
                      {name, id, uid}),
              0);
}

TEST(HeldInput, AKeyAndAHeaderClickGivenDuringAReloadTakeEffectRightAfterIt) {
  SetTodayForTests([] { return QDate(2024, 3, 1); });
  TempFolder folder;
  RecordingUi ui;
  const std::string port = FreePort();
  folder.Write("trevalind.cfg", ConfigRecord(port, "KORVA", 1));
  RunningBrowser browser(folder.path());
  AddStudiesNamedInReverseUidOrder();
  // No blinking text cursor: its timer would wake the main loop and hide a missed wake-up.
  const int flashTime = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);
  StringGrid& grid = *FindForm->StringGrid1;
  QWindow* window = FindForm->windowHandle();
  ASSERT_NE(window, nullptr);

  // The reload waits for a lock on the database until the input has been given.
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  QString textDuringReload = "(not looked at)";
  QTimer::singleShot(0, [&] {
    // Inside the reload's wait: a click into Patient ID, two keys, then a click on the title of
    // "Study Instance UID", through the window as the window system hands them over. The second
    // click moves the pointer on before the first one has been sent on.
    QLineEdit& edit = *FindForm->Edit1;
    QTest::mouseClick(window, Qt::LeftButton, {}, edit.mapTo(FindForm, edit.rect().center()));
    QTest::keyClick(window, Qt::Key_4, Qt::NoModifier);
    QTest::keyClick(window, Qt::Key_2, Qt::NoModifier);
    ClickTitle(window, grid, kStudyUidColumn);
    QTimer::singleShot(100, [&] {
      textDuringReload = FindForm->Edit1->text();
      lock.Release();
    });
  });
  // The title must be in view for the click; the UID column is the last one.
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
  GridClickWatch click(grid);
  emit FindForm->ComboBox1->activated(0);  // "Local"
  EXPECT_TRUE(textDuringReload.isEmpty())
      << "a key acted while the list was reloading: " << textDuringReload.toStdString();

  EXPECT_TRUE(click.Wait()) << "the input took effect only when something else woke the loop";
  EXPECT_EQ(FindForm->Edit1->text(), "42");
  EXPECT_EQ(Column(grid, kStudyUidColumn), QStringList({"1.1", "1.2", "1.3"}))
      << "the header click was lost";
  QApplication::setCursorFlashTime(flashTime);
  SetTodayForTests({});
}

// The browser with its three studies in the database, not listed yet.
class ThreeStudies : public testing::Test {
 protected:
  void SetUp() override {
    SetTodayForTests([] { return QDate(2024, 3, 1); });
    folder.Write("trevalind.cfg", ConfigRecord(FreePort(), "KORVA", 1));
    browser = std::make_unique<RunningBrowser>(folder.path());
    AddStudiesNamedInReverseUidOrder();
    window = FindForm->windowHandle();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    browser.reset();
    SetTodayForTests({});
  }
  StringGrid& grid() const { return *FindForm->StringGrid1; }
  TempFolder folder;
  RecordingUi ui;
  std::unique_ptr<RunningBrowser> browser;
  QWindow* window = nullptr;  // the browser's
};

// The three studies and the server list opened by F4, as a person at the keyboard opens it; the
// title of "Study Instance UID" in view.
class HeldInputInServerList : public ThreeStudies {
 protected:
  void SetUp() override {
    ThreeStudies::SetUp();
    if (HasFatalFailure()) return;
    FindForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QComboBox& servers = *FindForm->ComboBox1;
    servers.setFocus();
    QTest::keyClick(window, Qt::Key_F4);
    ASSERT_TRUE(servers.view()->isVisible());
    list = servers.view()->window()->windowHandle();
    ASSERT_NE(list, nullptr);
    selections = std::make_unique<QSignalSpy>(&servers, &QComboBox::activated);
    grid().horizontalScrollBar()->setValue(grid().horizontalScrollBar()->maximum());
  }
  void TearDown() override {
    selections.reset();
    ThreeStudies::TearDown();
  }
  QWindow* list = nullptr;                 // the open server list's
  std::unique_ptr<QSignalSpy> selections;  // of an item in the server list
};

struct BoxAnswerCase {
  const char* what;
  AnswerBox::By by;
};

class BoxDuringAReload : public ThreeStudies, public testing::WithParamInterface<BoxAnswerCase> {};

// A box posted from another thread while the list reloaded (the server's "Couldn't initialize
// port" at start-up) opened inside the reload's wait, where all input was held: neither a click
// on OK nor Return reached it, and the wait could not end before it closed. The box takes its
// own answer; the input given to the browser before it opened stays held, never reaches the box
// (a Return among it would answer it), and comes once the list stands, in the order given.
TEST_P(BoxDuringAReload, TakesItsOwnAnswerWhileTheBrowsersInputWaitsForTheList) {
  SetUi(nullptr);  // the real message box
  const int flashTime = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);  // no timer may wake the loop for the held input
  grid().horizontalScrollBar()->setValue(grid().horizontalScrollBar()->maximum());
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  QTimer::singleShot(0, [&] {
    // Inside the reload: a click into Patient ID, "4", "2", Return, a click on the title of
    // "Study Instance UID"; then the box, posted as the server thread posts it.
    QLineEdit& edit = *FindForm->Edit1;
    QTest::mouseClick(window, Qt::LeftButton, {}, edit.mapTo(FindForm, edit.rect().center()));
    for (const Qt::Key key : {Qt::Key_4, Qt::Key_2, Qt::Key_Return}) QTest::keyClick(window, key);
    ClickTitle(window, grid(), kStudyUidColumn);
    QMetaObject::invokeMethod(
        qApp, [] { Ui().ShowMessage(nullptr, "ERROR: Couldn't initialize port: 104"); },
        Qt::QueuedConnection);
  });
  QString textWhenAnswered = "(not answered)";
  AnswerBox answer(GetParam().by, [&] {
    textWhenAnswered = FindForm->Edit1->text();
    lock.Release();
  });
  GridClickWatch click(grid());
  emit FindForm->ComboBox1->activated(0);  // "Local"
  SetUi(&ui);
  ASSERT_TRUE(answer.Acted()) << "the box never showed, or something else closed it";
  EXPECT_EQ(answer.text, "ERROR: Couldn't initialize port: 104");
  EXPECT_TRUE(answer.closedByAnswer) << "the box did not take its answer";
  EXPECT_TRUE(textWhenAnswered.isEmpty()) << "the browser's input acted while the box was open";

  EXPECT_TRUE(click.Wait()) << "the header click was lost";
  EXPECT_EQ(FindForm->Edit1->text(), "42");
  EXPECT_EQ(Column(grid(), kStudyUidColumn), QStringList({"1.1", "1.2", "1.3"}));
  QApplication::setCursorFlashTime(flashTime);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxDuringAReload,
                         testing::Values(BoxAnswerCase{"click_on_ok", AnswerBox::By::Click},
                                         BoxAnswerCase{"return", AnswerBox::By::Return}),
                         [](const auto& info) { return std::string(info.param.what); });

// Only a window that opens while the work runs takes its own input: the setup window, open
// when a reload began from inside it, has its input held until the list stands, like any.
TEST_F(ThreeStudies, AWindowOpenBeforeTheWorkHasItsInputHeld) {
  QLineEdit& aeTitle = *QSsetup->Edit4;
  const QString before = aeTitle.text();
  QString textDuringReload = "(not looked at)", textAfterReload = "(not looked at)";
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  const ActWhen reloadInSetup([] { return QSsetup->isVisible(); },
                              [&] {
                                QTimer::singleShot(0, [&] {
                                  ClickThroughWindow(aeTitle);
                                  QTest::keyClick(QSsetup->windowHandle(), Qt::Key_End);
                                  QTest::keyClick(QSsetup->windowHandle(), Qt::Key_X);
                                  textDuringReload = aeTitle.text();
                                  lock.Release();
                                });
                                FindForm->ComboBox1Change();  // the reload, begun by the program
                                QCoreApplication::processEvents();  // sends on what was held
                                textAfterReload = aeTitle.text();
                                QSsetup->close();
                              });
  ShowModal(*QSsetup);
  ASSERT_TRUE(reloadInSetup.Acted());
  EXPECT_EQ(textDuringReload, before) << "a key reached the setup window during the reload";
  EXPECT_EQ(textAfterReload, before + "x") << "the held key never came";
}

// Return on "Local" in the open server list starts the reload itself. The press used to be held
// behind its own release and behind a header click given meanwhile, and sent on afterwards, where
// Qt made a second "Local" selection of it: the list reloaded again and the click's order was
// lost. Driven by key events through the windows as the window system hands them over.
TEST_F(HeldInputInServerList, ReturnOnLocalReloadsOnceAndKeepsAHeaderClickGivenMeanwhile) {
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  QTimer::singleShot(0, [&] {
    // Inside the reload: the key comes up, then a click on the title of "Study Instance UID".
    QTest::keyRelease(window, Qt::Key_Return);
    ClickTitle(window, grid(), kStudyUidColumn);
    QTimer::singleShot(100, [&] { lock.Release(); });
  });
  GridClickWatch click(grid());
  QTest::keyPress(list, Qt::Key_Return);
  ASSERT_TRUE(click.Wait()) << "the header click was lost";
  EXPECT_EQ(selections->count(), 1) << "one Return chose \"Local\" more than once";
  EXPECT_EQ(Column(grid(), kStudyUidColumn), QStringList({"1.1", "1.2", "1.3"}))
      << "the header click was undone";
}

// Return in the open server list while the list reloads for another reason chooses nothing
// until the reload has ended, and then once, before the header click that came after it.
TEST_F(HeldInputInServerList, ReturnDuringAReloadChoosesOnceAfterIt) {
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  int selectionsDuringReload = -1;
  QTimer::singleShot(0, [&] {
    QTest::keyClick(list, Qt::Key_Return);
    ClickTitle(window, grid(), kStudyUidColumn);
    QTimer::singleShot(100, [&] {
      selectionsDuringReload = int(selections->count());
      lock.Release();
    });
  });
  GridClickWatch click(grid());
  FindForm->ComboBox1Change();  // the reload, begun by the program
  EXPECT_EQ(selectionsDuringReload, 0) << "Return chose while the list was reloading";
  ASSERT_TRUE(click.Wait()) << "the header click was lost";
  EXPECT_EQ(selections->count(), 1);
  EXPECT_EQ(Column(grid(), kStudyUidColumn), QStringList({"1.1", "1.2", "1.3"}));
}

// Delete Study went down the rows by index and processed events between studies, so a header
// click given meanwhile re-sorted the rows under it: of five ticked studies one went, the other
// four stayed, unticked. The ticked studies all go, whatever the click does to the rows.
TEST(HeldInput, DeleteStudyDeletesEveryTickedStudyWhenAHeaderClickComesMeanwhile) {
  SetTodayForTests([] { return QDate(2024, 3, 1); });
  TempFolder folder;
  RecordingUi ui;
  folder.Write("trevalind.cfg", ConfigRecord(FreePort(), "KORVA", 1));
  RunningBrowser browser(folder.path());
  {
    // By name the rows stand in one order, by instance UID in the reverse one.
    SQLdb db("ecg", kOpenReadWrite);
    ASSERT_TRUE(db.isOpen);
    for (int k = 0; k < 10; ++k)
      ASSERT_EQ(db.Exec("INSERT INTO Study (PatientName, StudyModality, StudyInstanceUID) "
                        "VALUES (?, 'ECG', ?)",
                        {"Name^" + std::to_string(k), "1." + std::to_string(9 - k)}),
                0);
  }
  FindForm->ComboBox1Change();
  StringGrid& grid = *FindForm->StringGrid1;
  ASSERT_EQ(grid.RowCount(), 11);
  for (int row = 6; row <= 10; ++row) SetCellChecked(grid, 0, row, 1);  // the last five
  QWindow* window = FindForm->windowHandle();
  ASSERT_NE(window, nullptr);
  grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());

  // Once OK has been given, at the first pass of the event loop: a click on the title of
  // "Study Instance UID", which puts the ticked rows first.
  QTimer clickDuringDelete;
  clickDuringDelete.setInterval(0);
  QObject::connect(&clickDuringDelete, &QTimer::timeout, [&] {
    if (ui.questions.isEmpty()) return;
    clickDuringDelete.stop();
    ClickTitle(window, grid, kStudyUidColumn);
  });
  clickDuringDelete.start();
  QTest::mouseClick(FindForm->Button11, Qt::LeftButton);
  EXPECT_FALSE(clickDuringDelete.isActive()) << "the click was not given during the delete";

  SQLdb db("ecg", kOpenReadOnly);
  ASSERT_TRUE(db.isOpen);
  std::vector<std::string> names;
  ASSERT_EQ(db.Query("SELECT PatientName FROM Study ORDER BY PatientName", names), 0);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Name^0;", "Name^1;", "Name^2;", "Name^3;", "Name^4;"}));
  EXPECT_EQ(Column(grid, 0), QStringList({"Name^0", "Name^1", "Name^2", "Name^3", "Name^4"}));
  SetTodayForTests({});
}

// Input aimed at the rows, through the browser window as the window system hands it over: a
// click on a row's check box or on its Patient ID, once or twice.
struct RowInputCase {
  const char* what;
  bool onBox;
  bool twice;
  int row;
};

QPoint RowPoint(const StringGrid& grid, const RowInputCase& c) {
  const GridRect target =
      c.onBox ? CheckBoxSquare(grid.CellRect(0, c.row)) : grid.CellRect(1, c.row);
  return grid.viewport()->mapTo(
      FindForm, QPoint((target.left + target.right) / 2, (target.top + target.bottom) / 2));
}

void GiveRowInput(QWindow* window, const StringGrid& grid, const RowInputCase& c) {
  if (c.twice)
    QTest::mouseDClick(window, Qt::LeftButton, {}, RowPoint(grid, c));
  else
    QTest::mouseClick(window, Qt::LeftButton, {}, RowPoint(grid, c));
}

const RowInputCase kRowInputs[] = {
    {"tick", true, false, 1}, {"click", false, false, 2}, {"double_click", false, true, 3}};

// The three studies listed by name, and no row chosen yet.
class ThreeStudiesListed : public ThreeStudies {
 protected:
  void SetUp() override {
    ThreeStudies::SetUp();
    if (HasFatalFailure()) return;
    FindForm->ComboBox1Change();
    ASSERT_EQ(Column(grid(), 0), QStringList({"Adams^Ann", "Baker^Bob", "Clark^Cy"}));
    ASSERT_EQ(grid().Row(), 0) << "a row stood chosen before the user chose one";
  }
  // Nothing ticked, highlighted or opened.
  void ExpectNoStudyActedOn() {
    EXPECT_EQ(TickedNames(grid()), QStringList());
    EXPECT_EQ(grid().Row(), 0) << "highlighted: " << grid().Cell(0, grid().Row()).toStdString();
    EXPECT_TRUE(browser->ecgWindowShowings.empty()) << "a study was opened";
  }
};

class RowInputDuringAReload : public ThreeStudiesListed,
                              public testing::WithParamInterface<RowInputCase> {};

// A press given while the list reloaded was held and sent on afterwards at its old point, where
// the reloaded list, in another order, had another study: it ticked, highlighted or opened the
// study of another patient. Input aimed at the rows that comes while they are replaced acts on
// no study.
TEST_P(RowInputDuringAReload, ActsOnNoStudyWhenTheListComesBackInAnotherOrder) {
  SortGridByColumn(grid(), 1);  // by Patient ID, as a click on its title sorts
  ASSERT_EQ(Column(grid(), 0), QStringList({"Clark^Cy", "Baker^Bob", "Adams^Ann"}));
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  QTimer::singleShot(0, [&] {
    GiveRowInput(window, grid(), GetParam());
    QTimer::singleShot(100, [&] { lock.Release(); });
  });
  GridClickWatch click(grid());
  emit FindForm->ComboBox1->activated(0);  // "Local": the list comes back by name
  ASSERT_TRUE(click.Wait()) << "the input never came to the grid";
  ASSERT_EQ(Column(grid(), 0), QStringList({"Adams^Ann", "Baker^Bob", "Clark^Cy"}));
  ExpectNoStudyActedOn();
}

INSTANTIATE_TEST_SUITE_P(Cases, RowInputDuringAReload, testing::ValuesIn(kRowInputs),
                         [](const auto& info) { return std::string(info.param.what); });

// A left button press or release through the browser window as the window system hands it over,
// at `time` (ms) of its clock: Qt makes a double click of two presses by their times.
void MouseAt(QWindow* window, QEvent::Type type, QPoint point, int time) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
  qt_handleMouseEvent(window, point, window->mapToGlobal(point), held, Qt::LeftButton, type,
                      Qt::NoModifier, time);
}

void ClickAt(QWindow* window, QPoint point, int time) {
  MouseAt(window, QEvent::MouseButtonPress, point, time);
  MouseAt(window, QEvent::MouseButtonRelease, point, time + 1);
}

struct DoubleClickAcrossCase {
  const char* what;
  int gapInIntervals;  // from the press during the reload to the double click after it
  bool actsOnTheStudyShown;
};

class DoubleClickAcrossAReload : public ThreeStudiesListed,
                                 public testing::WithParamInterface<DoubleClickAcrossCase> {};

// The first click of a double click on row 3's box came while the list reloaded, and its press
// was dropped; the second came once the list stood by name. Qt made that one a double click,
// which landed live on the study now standing there, another patient's: it ticked and
// highlighted it and opened its ECG. It goes with the press it completes; a double click given
// after the double-click interval is one of its own and acts as always.
TEST_P(DoubleClickAcrossAReload, GoesWithTheDroppedPressItCompletes) {
  const DoubleClickAcrossCase& c = GetParam();
  SortGridByColumn(grid(), 1);  // by Patient ID: Clark^Cy, Baker^Bob, Adams^Ann
  const QPoint box = RowPoint(grid(), {"tick", true, false, 3});
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  // Well after every click given so far, so none of them makes a double click with these.
  const int start = QTest::lastMouseTimestamp + 10 * interval;
  const int later = start + c.gapInIntervals * interval;
  QTest::lastMouseTimestamp = later + 10 * interval;
  DatabaseLock lock(folder.path() + "database/ecg.db");
  EXPECT_TRUE(lock.held());
  QTimer::singleShot(0, [&] {
    ClickAt(window, box, start);  // on Adams^Ann's box
    QTimer::singleShot(100, [&] { lock.Release(); });
  });
  GridClickWatch clicks(grid());
  emit FindForm->ComboBox1->activated(0);  // "Local": the list comes back by name
  ASSERT_TRUE(clicks.Wait()) << "the first click never came to the grid";
  ASSERT_EQ(Column(grid(), 0), QStringList({"Adams^Ann", "Baker^Bob", "Clark^Cy"}));
  ASSERT_EQ(TickedNames(grid()), QStringList());
  // The double click: a click more when the first one was long ago.
  if (c.gapInIntervals > 0) ClickAt(window, box, later);
  ClickAt(window, box, later + interval / 4);
  ASSERT_TRUE(clicks.Wait(c.gapInIntervals > 0 ? 3 : 2)) << "the double click never came";
  if (!c.actsOnTheStudyShown) {
    ExpectNoStudyActedOn();
    return;
  }
  // Its two presses tick the box and untick it again, as a double click on a box always did.
  EXPECT_EQ(TickedNames(grid()), QStringList());
  EXPECT_EQ(grid().Row(), 3);
  EXPECT_EQ(browser->ecgWindowShowings.size(), 1u) << "the study shown was not opened";
}

INSTANTIATE_TEST_SUITE_P(Cases, DoubleClickAcrossAReload,
                         testing::Values(DoubleClickAcrossCase{"within_the_interval", 0, false},
                                         DoubleClickAcrossCase{"after_the_interval", 3, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Queues `input` as the window system queues what comes while the program is busy: it arrives
// once the event loop runs again after the first header click has begun to be handled.
class QueueOnHeaderClick : public QObject {
 public:
  QueueOnHeaderClick(StringGrid& grid, std::function<void()> input)
      : viewport_(*grid.viewport()), input_(std::move(input)) {
    viewport_.installEventFilter(this);
  }
  ~QueueOnHeaderClick() override { viewport_.removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease && input_)
      QMetaObject::invokeMethod(this, std::exchange(input_, {}), Qt::QueuedConnection);
    return false;
  }

 private:
  QWidget& viewport_;
  std::function<void()> input_;
};

// A tick given while a header click sorted the rows waited until the sort was done and came at
// its old point, where the sort had put another study: it ticked and highlighted that one.
TEST_F(ThreeStudiesListed, ATickGivenWhileTheRowsAreSortedActsOnNoStudy) {
  // Row 1's box holds Adams^Ann's tick until the sort.
  QueueOnHeaderClick tickDuringSort(grid(),
                                    [this] { GiveRowInput(window, grid(), kRowInputs[0]); });
  GridClickWatch clicks(grid());
  ClickTitle(window, grid(), 1);  // "ID"
  ASSERT_TRUE(clicks.Wait(2)) << "the tick never came to the grid";
  ASSERT_EQ(Column(grid(), 0), QStringList({"Clark^Cy", "Baker^Bob", "Adams^Ann"}));
  ExpectNoStudyActedOn();
}

}  // namespace
