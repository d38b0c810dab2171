// Search, retrieve and echo against the selected node. Every wait for the node (the
// association's opening, each response, the release, the echo) runs beside the event loop
// (BackgroundWork.h): the window keeps repainting and shows the busy cursor, and input given
// meanwhile is held as during a reload ("End" ends the program at once). The search and the
// retrieve process events between responses so "Abort!" can be clicked; a header click handled
// during a search sorts the list once the search has filled it.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "app/BackgroundWork.h"
#include "app/BrowserState.h"
#include "app/ScpConfig.h"
#include "app/ScreenCursor.h"
#include "app/SearchFilter.h"
#include "app/TFindForm.h"
#include "app/TickedStudies.h"
#include "db/StudyInfo.h"
#include "dicom/util/Log.h"
#include "net/PDU_Service.h"
#include "net/client/ClientOperations.h"
#include "platform/gui/Cp1252.h"
#include "platform/gui/UiServices.h"

namespace {

constexpr int kPending = 0xFF00;
constexpr int kPendingWarning = 0xFF01;

// The node of one exchange and the titles it goes out with, fixed before it begins: its steps
// run on another thread and do not read the browser's state.
struct NodeExchange {
  std::string host = RemoteHost;
  std::string port = RemotePort;
  std::string callingAeTitle = ConfigText(ScpConfig.aeTitle);
  std::string calledAeTitle = RemoteAETitle;
  int timeoutSeconds = RemoteTimeoutSeconds;
};

bool Open(PDU_Service& pdu, const NodeExchange& node, const char* sopClass) {
  return OpenAssociation(pdu, node.host, node.port, node.callingAeTitle, node.calledAeTitle,
                         sopClass, node.timeoutSeconds);
}

// Runs one network step beside the event loop and gives its result.
template <typename Step>
auto BesideEventLoop(Step step) {
  decltype(step()) result{};
  RunBesideEventLoop([&result, &step] { result = step(); });
  return result;
}

// An abandoned move may still send responses; only a new association is sure to be clean.
void AbortAssociation(PDU_Service& pdu) { pdu.abortRQ.Write(pdu.Link); }

// Counts a search as filling the rows for its life.
class Filling {
 public:
  explicit Filling(int& searches) : searches_(++searches) {}
  ~Filling() { --searches_; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;

 private:
  int& searches_;
};

}  // namespace

void TFindForm::Button4Click() {
  if (Edit1->text().isEmpty() && Edit2->text().isEmpty() && !CheckBox1->isChecked() &&
      !CheckBox2->isChecked() &&
      !Ui().Confirm(this, "Have no filters\r\nSearch can take very long", "WARNING"))
    return;
  StringGrid& grid = *StringGrid1;
  grid.SetRowCount(2);
  grid.EmptyRow(1);
  // Events run while the node answers: a list chosen or searched meanwhile replaces this one,
  // and the studies still to come must not be written into its rows.
  const unsigned ours = grid.Replacements();
  QueryRecords records;
  auto query = std::make_unique<StudyInfo>();
  if (!Edit2->text().isEmpty()) query->PatientName = ToCp1252(Edit2->text());
  if (!Edit1->text().isEmpty()) query->PatientID = ToCp1252(Edit1->text());
  const std::string from = ToCp1252(Edit3->text()), to = ToCp1252(Edit4->text());
  if (CheckBox1->isChecked() && CheckBox2->isChecked())
    query->StudyDate = from + " - " + to;
  else if (CheckBox1->isChecked())
    query->StudyDate = from + " -";
  else if (CheckBox2->isChecked())
    query->StudyDate = "- " + to;
  records.studies.push_back(std::move(query));

  WaitCursor cursor;
  const NodeExchange node;
  auto pdu = std::make_unique<PDU_Service>();
  AbortRequested = false;
  int shown = 0;
  size_t next = 0;
  int status = kPending;
  if (BesideEventLoop([&] {
        return Open(*pdu, node, kStudyRootFindClass) &&
               WriteFindRQ(*pdu, records, kStudyRootFindClass, "STUDY");
      })) {
    const Filling filling(searchesFilling_);
    // Rows come one per response, often thousands a second: the grid repaints and its scroll
    // bar follows once per batch of them, not once per row.
    constexpr qint64 kBatchMilliseconds = 100;
    GridUpdate batch(grid);
    QElapsedTimer batchClock;
    batchClock.start();
    while (status == kPending || status == kPendingWarning) {
      if (batchClock.hasExpired(kBatchMilliseconds)) {
        grid.EndUpdate();
        grid.BeginUpdate();
        batchClock.restart();
      }
      // A node may take long before its first response (it queries all its studies first).
      status = BesideEventLoop([&] { return ReadFindRSP(*pdu, records, "STUDY"); });
      if (status == -1 || status == 0 || AbortRequested || grid.Replacements() != ours) break;
      try {
        if (next < records.studies.size()) {
          const StudyInfo& study = *records.studies[next];
          if (ListedInSearch(study.StudyModality)) {
            FillStudyRow(grid, study, shown + 1);
            grid.SetRowCount(grid.RowCount() + 1);
            ++shown;
          }
          ++next;
        }
      } catch (const std::exception&) {
        LogWrite("ERROR, Exception assigning StudyInfo at row: " + std::to_string(shown));
      }
      // After every response, listed or not, so "Abort!" is seen at the next one.
      QCoreApplication::processEvents();
    }
  }
  if (grid.Replacements() != ours) {
    LogWrite("WARNING, Study Query: the list was replaced while the node answered");
    status = -1;
  } else if (grid.RowCount() > 2) {
    grid.SetRowCount(grid.RowCount() - 1);
  }
  SortGridByColumn(grid, 0);
  if (searchesFilling_ == 0)
    for (const int column : std::exchange(sortsAfterSearch_, {})) SortGridByColumn(grid, column);
  if (status == 0)
    AppendMemo("Study Query OK!, found " + QString::number(records.studies.size()) + " studies");
  else
    AppendMemo("ERROR: Study Query Failed!");
  RunBesideEventLoop([&pdu] { pdu->Close(); });
}

void TFindForm::Button10Click() {
  WaitCursor cursor;
  if (LocalSelected()) return;
  const NodeExchange node;
  auto open = [this, &node](PDU_Service& pdu) {
    if (BesideEventLoop([&] { return Open(pdu, node, kStudyRootMoveClass); })) return true;
    AppendMemo("Association Failed!");
    return false;
  };
  auto pdu = std::make_unique<PDU_Service>();
  if (!open(*pdu)) {
    RunBesideEventLoop([&pdu] { pdu->Close(); });
    return;
  }
  // The studies to move are fixed before the first goes: the loop processes events, and input
  // handled then (a header click re-sorts the rows) must not change which studies go nor which
  // row is unticked when one is done.
  StringGrid& grid = *StringGrid1;
  StudyRows shown;
  for (const TickedStudy& ticked : TickedStudies(grid)) {
    const std::string uid = ToCp1252(ticked.uid);
    // An empty key would match every study of the node.
    if (uid.empty()) {
      shown.Untick(grid, ticked);
      continue;
    }
    if (!pdu) {
      pdu = std::make_unique<PDU_Service>();
      if (!open(*pdu)) break;  // the studies not handled stay ticked
    }
    int status = kPending, remaining = 0;
    AbortRequested = false;
    QueryRecords records;
    records.studies.push_back(std::make_unique<StudyInfo>());
    records.studies.back()->StudyInstanceUID = uid;
    if (BesideEventLoop([&] {
          return WriteMoveRQ(*pdu, records, kStudyRootMoveClass, "STUDY", node.callingAeTitle);
        })) {
      do {
        status = BesideEventLoop([&] { return ReadMoveRSP(*pdu, remaining); });
        if (remaining != 0) AppendMemo("Faltan: " + QString::number(remaining));
        QCoreApplication::processEvents();
      } while (status == kPending && !AbortRequested);
    }
    AppendMemo(status == 0 ? "Move Ok!" : "ERROR: Move Failed!");
    if (AbortRequested) {
      RunBesideEventLoop([&pdu] { AbortAssociation(*pdu); });
      pdu.reset();
    }
    RunBesideEventLoop([] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); });
    shown.Untick(grid, ticked);
  }
  if (pdu) RunBesideEventLoop([&pdu] { pdu->Close(); });
}

void TFindForm::Button3Click() {
  WaitCursor cursor;
  const NodeExchange node;
  const bool ok = BesideEventLoop([&node] {
    return EchoSCU(node.host, node.port, node.callingAeTitle, node.calledAeTitle,
                   node.timeoutSeconds);
  });
  AppendMemo((ok ? "Echo OK!: " : "Echo Failed!: ") + FromCp1252(node.calledAeTitle));
}
