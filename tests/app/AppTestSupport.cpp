/*
 * Builds the shared machinery of the application tests. A gtest global environment creates one
 * offscreen QApplication per test process. RecordingUi installs itself as the UI services for its
 * own lifetime. RunningBrowser resets the browser's globals, creates the windows and later tears
 * them down. ActWhen polls a condition from a zero-interval timer, so ClickWhen and AnswerBox can
 * act in the middle of a running handler.
 */
#include "tests/app/AppTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <clocale>
#include <cstring>

#include "app/BrowserState.h"
#include "app/CommandLine.h"
#include "app/EcgWindowLink.h"
#include "app/ScpConfig.h"
#include "app/ServerLink.h"
#include "app/ShutDown.h"
#include "app/TFindForm.h"
#include "app/TForm2.h"
#include "app/TQSsetup.h"
#include "db/StoreOwnership.h"
#include "dicom/util/Log.h"
#include "platform/ExeFolder.h"
#include "tests/support/LoopbackPort.h"

// The font library keeps caches for the life of the process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\n";
}

namespace {

// One application object per test process (each test runs in its own process).
class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    // Set before the QApplication is constructed, since that is when the platform and scale are
    // read.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    application_ = new QApplication(argc, argv);
    // On Unix, constructing the application sets the locale from the environment, so numbers are
    // reset to the "C" format with a '.' decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // Tests close and reopen windows; without this, closing the last one would end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
  }

 private:
  QApplication* application_ = nullptr;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

RecordingUi::RecordingUi() { SetUi(this); }

RecordingUi::~RecordingUi() { SetUi(nullptr); }

RunningBrowser::RunningBrowser(const std::string& folder, const std::string& commandLine) {
  // Clears the state a previous browser in this process may have left, so each test starts from
  // the same globals.
  ScpConfig = ScpConfigRecord{};
  AbortRequested = false;
  ChosenFolder.clear();
  // Process exit only sets `exited`, so the test process survives the browser's shut-down.
  SetProcessExitForTests([this] { exited = true; });
  SetEcgWindowShower(
      [this](const std::vector<std::string>& files) { ecgWindowShowings.push_back(files); });
  BrowserExeFolderOverride = folder;
  FindForm = new TFindForm;
  QSsetup = new TQSsetup;
  Form2 = new TForm2;
  CommandLine = commandLine;
  FindForm->show();
  QCoreApplication::processEvents();  // delivers the start-up event
}

RunningBrowser::~RunningBrowser() {
  StopAcceptingAssociations();
  delete Form2;
  delete QSsetup;
  delete FindForm;
  // Nulled so that nothing reached after this destructor finds a deleted window.
  Form2 = nullptr;
  QSsetup = nullptr;
  FindForm = nullptr;
  LogFree();
  // The hooks capture `this`, so they are cleared before this object is gone.
  SetProcessExitForTests({});
  SetEcgWindowShower({});
  ReleaseStoreOwnership();  // the next test's browser runs from another folder
  BrowserExeFolderOverride.clear();
}

ActWhen::ActWhen(std::function<bool()> condition, std::function<void()> action) {
  // With interval 0 the timeout fires on each pass of the event loop, including nested loops run
  // by handlers.
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout,
                   [this, condition = std::move(condition), action = std::move(action)] {
                     if (!condition()) return;
                     // Stopped before acting, so a nested event loop inside `action` cannot run it
                     // a second time; Acted() reads the stopped timer.
                     timer_.stop();
                     action();
                   });
  timer_.start();
}

ClickWhen::ClickWhen(std::function<bool()> condition, QPushButton* button)
    : ActWhen(std::move(condition), [button] { QTest::mouseClick(button, Qt::LeftButton); }) {}

AnswerBox::AnswerBox(By by, std::function<void()> then)
    : ActWhen(
          [] {
            const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Waits for an exposed window, because input sent through the window handle is only
            // delivered to a shown window.
            return box && box->windowHandle() && box->windowHandle()->isExposed();
          },
          [this, by, then = std::move(then)] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            text = box->text();
            if (by == By::Return)
              QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            else
              ClickThroughWindow(*box->button(QMessageBox::Ok));
            closedByAnswer = !box->isVisible();
            // A box still visible after the answer is closed here with Ok, so its event loop
            // returns.
            if (!closedByAnswer) box->done(QMessageBox::Ok);
            if (then) then();
          }) {}

void ClickThroughWindow(QWidget& widget) {
  QWidget* window = widget.window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                    widget.mapTo(window, widget.rect().center()));
}

void ClickTitle(QWindow* window, const StringGrid& grid, int column) {
  const GridRect title = grid.CellRect(column, 0);
  // The click point is the middle of the title cell, 10 pixels down; a title from 100 to 180 gives
  // x 140.
  const QPoint inTitle((title.left + title.right) / 2, 10);
  if (!title.IsEmpty())
    QTest::mouseClick(window, Qt::LeftButton, {}, grid.viewport()->mapTo(FindForm, inTitle));
}

std::string ConfigRecord(const std::string& port, const std::string& aeTitle, int32_t level) {
  // Layout: port in bytes 0–31, AE title in 32–63, level little-endian in 64–67; level 258 gives
  // 02 01 00 00.
  std::string record(kConfigRecordSize, '\0');
  std::memcpy(&record[0], port.data(), port.size());
  std::memcpy(&record[32], aeTitle.data(), aeTitle.size());
  for (int i = 0; i < 4; ++i) record[64 + i] = char(uint32_t(level) >> (8 * i));
  return record;
}

std::string FreePort() { return std::to_string(FreeLoopbackPort()); }
