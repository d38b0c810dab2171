// Shared pieces of the application tests: the application object, a recording stand-in for the
// message boxes, and the running browser with its windows. The temporary folder and the shell
// runner are the tests' common ones (tests/support).
#pragma once

#include <QEvent>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/UiServices.h"
#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

// Readable test failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{' << texts.join("|").toStdString() << '}';
}

// Records every message and confirmation; answers confirmations from a script (default OK).
class RecordingUi : public UiServices {
 public:
  RecordingUi();
  ~RecordingUi() override;
  void ShowMessage(QWidget*, const QString& text) override { messages << text; }
  std::optional<std::string> OpenFileName(QWidget*) override { return std::nullopt; }
  bool ConfirmPrint(QWidget*, QPrinter&) override { return false; }
  bool OpenUrl(const QUrl&) override { return true; }
  bool Confirm(QWidget*, const QString& text, const QString& caption) override {
    questions << caption + "|" + text;
    return confirmAnswer;
  }
  QStringList messages, questions;
  bool confirmAnswer = true;
};

// The four windows as the entry creates them, in `folder`, started by the posted start-up
// event; the process stays alive through shut-down.
struct RunningBrowser {
  explicit RunningBrowser(const std::string& folder, const std::string& commandLine = "");
  ~RunningBrowser();
  std::vector<std::vector<std::string>> ecgWindowShowings;
  bool exited = false;
};

// Runs `action` once, at the first event-loop pass at which `condition` holds: the long handlers
// process events between their steps, so this is how a user's input lands in the middle.
class ActWhen {
 public:
  ActWhen(std::function<bool()> condition, std::function<void()> action);
  bool Acted() const { return !timer_.isActive(); }

 private:
  QTimer timer_;
};

// Clicks `button` once `condition` holds, looked at from the event loop.
class ClickWhen : public ActWhen {
 public:
  ClickWhen(std::function<bool()> condition, class QPushButton* button);
};

// Answers the first message box that shows (the real Qt services' box) through its window, as
// the window system hands input over: a click on its OK button or Return. A box that the answer
// leaves open is closed by the test's own hand, so the test goes on. `then` runs after the
// answer, inside whatever event loop the box ran in.
class AnswerBox : public ActWhen {
 public:
  enum class By { Click, Return };
  explicit AnswerBox(By by, std::function<void()> then = {});
  QString text;                 // the box's
  bool closedByAnswer = false;  // whether the answer closed it
};

// A left click at the middle of `widget`, through its window as the window system hands it over.
void ClickThroughWindow(class QWidget& widget);

// A click on a column's title of the browser's grid, through the window as the window system
// hands it over; the title must be in view.
void ClickTitle(class QWindow* window, const class StringGrid& grid, int column);

// Counts the paints of one widget while `counting` holds.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(const std::atomic<bool>& counting) : counting_(counting) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && counting_) ++paints;
    return false;
  }
  std::atomic<int> paints{0};

 private:
  const std::atomic<bool>& counting_;
};

// "port", "AE", level as the 68-byte record.
std::string ConfigRecord(const std::string& port, const std::string& aeTitle, int32_t level);
// A loopback port the OS just handed out (and released again).
std::string FreePort();
