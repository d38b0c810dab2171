// Study Root C-MOVE: the destination comes from remotes.txt, the objects from the local study
// database and the image store. They go out as C-STORE sub-operations over outgoing
// associations of this thread, one per series (and per SOP class within it), with a pending
// response after each stored object and a final response whose status and counts follow the
// sub-operations.
#include <memory>
#include <vector>

#include "db/LocalQuery.h"
#include "db/StoreNames.h"
#include "dicom/DcmObj.h"
#include "dicom/TagKeyOps.h"
#include "dicom/Tags.h"
#include "dicom/UidRegistry.h"
#include "dicom/util/Log.h"
#include "dicom/util/TextUtil.h"
#include "net/AssociationProposal.h"
#include "net/Dimse.h"
#include "net/PDU_Service.h"
#include "net/client/ClientOperations.h"
#include "net/server/Services.h"
#include "net/server/rules/MoveDestinations.h"
#include "net/server/rules/MoveOutcome.h"
#include "platform/ExeFolder.h"

namespace {

// The state one C-MOVE shares down its call chain: the incoming association and request that every
// pending and final response goes to, the destination's address from remotes.txt, and the counts
// that build up over every series and object of the request.
struct MoveContext {
  PDU_Service& incoming;
  DcmObj& request;
  std::string ownAeTitle;
  std::string destination;
  std::string host;
  std::string port;
  std::string storeFolder;
  int timeoutSeconds = kMoveSubAssociationTimeoutSeconds;
  // Filled by CountSubOperation for each object tried; SendFinal and FinalMoveStatus read the
  // totals once every level has been walked.
  SubOperationCounts counts;
};

void SendFinal(MoveContext& move, uint16_t status) {
  // The final response carries 0 remaining and the totals of all sub-operations, whichever level
  // was asked for.
  CMove::WriteRSP(&move.incoming, &move.request, status, 0, move.counts.completed,
                  move.counts.failed, move.counts.warning);
}

void Refuse(PDU_Service& pdu, DcmObj& request, uint16_t status, const std::string& line) {
  // A refusal comes before any sub-operation, so all its counts are 0; the log line is written
  // after the response is sent.
  CMove::WriteRSP(&pdu, &request, status, 0, 0, 0, 0);
  LogWrite(line);
}

// The image-level identifier of the objects of one series (or one object of it).
void ImageIdentifier(DcmObj& identifier, const std::string& sopUid, const std::string& studyUid,
                     const std::string& seriesUid) {
  // With an empty SOP Instance UID (as MoveSeries passes) the identifier selects every object of
  // the series; with one it selects that object only.
  identifier.Add(NewTag(tag::kSOPInstanceUID, sopUid, "UI"));
  identifier.Add(NewTag(tag::kQueryRetrieveLevel, std::string("IMAGE"), "CS"));
  identifier.Add(NewTag(tag::kStudyInstanceUID, studyUid, "UI"));
  identifier.Add(NewTag(tag::kSeriesInstanceUID, seriesUid, "UI"));
}

// The key UIDs of the rows of one level, the empty ones skipped.
std::vector<std::string> KeyUids(const std::vector<std::string>& rows, const std::string& columns,
                                 int count, const std::string& level) {
  std::vector<std::string> uids;
  for (const std::string& row : rows) {
    std::string uid;
    // A row whose key UID comes back empty is logged and left out, so it is never counted as a
    // sub-operation.
    GetRowKeyUID(uid, columns, row, count, level);
    if (uid.empty()) {
      LogWrite("WARNING, MoveSCP, empty UID skipped");
      continue;
    }
    uids.push_back(uid);
  }
  return uids;
}
}  // namespace

int32_t WriteStoreRQ(PDU_Service& out, DcmObj& dataSet, const std::string& sopClass) {
  // A context ID of 0 means the outgoing association gave no presentation context for data, and
  // nothing is sent.
  const uint8_t contextId = out.pdata.PresentationContextID;
  if (contextId == 0) return -1;
  std::string contextSyntax;
  if (!out.GetTransferSyntaxUID(contextId, contextSyntax)) return -2;
  // ChooseStoreEncoding weighs the file's syntax against the context's; whether the SOP class is
  // an image storage class decides which pairings may be converted.
  switch (ChooseStoreEncoding(dataSet.transferSyntax, contextSyntax,
                              IsImageStorageSOPClass(sopClass))) {
    case StoreEncoding::AsItIs:
      break;
    case StoreEncoding::Convert:
      if (!dataSet.ConvertTransferSyntax(contextSyntax)) return -3;
      break;
    case StoreEncoding::RelabelImplicit:
      // Only the data set's syntax label and VR flag change here; ConvertTransferSyntax is not
      // called. The data set is changed in place.
      dataSet.transferSyntax = ts::kImplicitLE;
      dataSet.explicitVR = false;
      break;
    case StoreEncoding::Refuse:
      return -3;
  }
  return CStore::WriteRQ(&out, &dataSet, sopClass) ? 0 : -4;
}

int32_t ReadStoreRSP(PDU_Service& out) { return CStore::ReadRSP(&out); }

namespace {
// How one object went: the destination's C-STORE status (negative for a local failure), which
// counts it, and whether its pending response also reached the requestor.
struct SubOperationResult {
  // Starts negative so that an object never sent is counted as a local failure.
  int32_t storeStatus = -1;
  bool pendingSent = false;
  // A stored object whose pending response did not reach the requestor is still not Ok.
  bool Ok() const { return storeStatus == 0 && pendingSent; }
};

// One object to the destination, then its pending response.
SubOperationResult MoveSubOperation(PDU_Service& out, MoveContext& move, DcmObj& dataSet,
                                    const std::string& sopClass, int remaining) {
  SubOperationResult result;
  if (WriteStoreRQ(out, dataSet, sopClass) != 0) {
    LogWrite("ERROR, WriteStoreRQ");
    return result;
  }
  result.storeStatus = ReadStoreRSP(out);
  // Any nonzero status, warnings included, skips the pending response, so such an object is never
  // Ok even though CountSubOperation counts it by its status.
  if (result.storeStatus != 0) {
    LogWrite("ERROR, ReadStoreRQ");
    return result;
  }
  // `remaining` is n - i from MoveObjects: with 3 objects the first pending response says 3, the
  // last says 1.
  result.pendingSent = CMove::WriteRSP(&move.incoming, &move.request, kStatusPending,
                                       static_cast<uint16_t>(remaining));
  if (!result.pendingSent) LogWrite("ERROR, cmoveWriteRSP");
  return result;
}

// The outgoing association of a run of objects of one SOP class.
struct Outgoing {
  // At most one outgoing association exists at a time; opening one for another SOP class closes
  // the previous one first.
  std::unique_ptr<PDU_Service> pdu;
  std::string sopClass;
  bool failed = false;

  void Close() {
    if (pdu) pdu->Close();
    pdu.reset();
  }
};

// Replaces the outgoing association by one for `sopClass`; out.failed tells how it went.
void OpenFor(Outgoing& out, MoveContext& move, const std::string& sopClass,
             const std::string& fileSyntax) {
  out.Close();
  out.sopClass = sopClass;
  out.pdu = std::make_unique<PDU_Service>();
  // Messages are dumped only when the log level is above 1.
  out.pdu->DumpMessages = LoggingAbove(1);
  // The syntax proposal comes from the transfer syntax of the first file read for this SOP class.
  out.failed = !OpenAssociation(*out.pdu, move.host, move.port, move.ownAeTitle, move.destination,
                                sopClass, MoveProposalSyntax(fileSyntax), "", move.timeoutSeconds);
  if (out.failed) {
    LogWrite("ERROR, STORE SCU Association Failed! AET: " + move.destination +
             ", IP: " + move.host + ", Port: " + move.port);
  }
}

// Sends the objects an IMAGE-level identifier finds; true when at least one was stored.
bool MoveObjects(MoveContext& move, const std::string& studyUid, const std::string& seriesUid,
                 const std::string& sopUid) {
  DcmObj identifier;
  ImageIdentifier(identifier, sopUid, studyUid, seriesUid);
  std::vector<std::string> rows;
  std::string columns;
  int count = 0;
  // A failed query is only logged; with no rows the object list is empty and the no-images branch
  // below handles it.
  if (!QueryLocalDatabase(identifier, rows, columns, count, "IMAGE")) {
    LogWrite("ERROR, Query Failed for StudyUID=" + studyUid + ", SeriesUID=" + seriesUid);
  }
  const std::vector<std::string> uids = KeyUids(rows, columns, count, "IMAGE");
  if (uids.empty()) {
    LogWrite("No images found for StudyUID: " + studyUid + ", SeriesUID: " + seriesUid);
    // Only a single-object request counts a failure when nothing is found; an empty series adds
    // nothing to the counts.
    if (!sopUid.empty()) CountSubOperation(move.counts, -1);
    return false;
  }
  // An empty series path leaves every path empty, so each object of the series fails as
  // unreadable.
  const std::string seriesPath = SafeSeriesPath(GetSeriesPath("ecg", seriesUid));
  Outgoing out;
  bool anyStored = false;
  const int n = static_cast<int>(uids.size());
  for (int i = 0; i < n; ++i) {
    // No path is built unless the series path is usable and the UID passes IsSafeUidFileName;
    // otherwise the object counts as failed without any file access.
    const std::string path = !seriesPath.empty() && IsSafeUidFileName(uids[i])
                                 ? move.storeFolder + seriesPath + ObjectFileName(uids[i])
                                 : "";
    const std::string shown = path.empty() ? uids[i] : path;
    DcmObj dataSet;
    if (path.empty() || !dataSet.Read(path)) {
      CountSubOperation(move.counts, -1);
      // Before any association is open, only the read failure is logged. After a failed open,
      // nothing is logged, because the association's own failure line already covers it.
      if (!out.pdu) {
        // Still looking for the file whose class and syntax open the association.
        LogWrite("ERROR, Couldn't read file: " + shown);
      } else if (!out.failed) {
        LogWrite("ERROR, reading file: " + shown);
        LogWrite("ERROR, IMAGE Move Failed! " + shown);
      }
      continue;
    }
    const std::string sopClass = dataSet.GetString(tag::kSOPClassUID);
    const bool hasClass = !sopClass.empty();
    // An association is opened when the SOP class first appears or changes. For classes A, A, B, A
    // three associations are opened, one after the other.
    if (hasClass && (!out.pdu || out.sopClass != sopClass)) {
      OpenFor(out, move, sopClass, dataSet.transferSyntax);
    }
    // A failed open is not retried for the next objects of the same class, since out.sopClass
    // still matches. Only a change of class tries again.
    if (hasClass && out.failed) {
      // The association's failure line stands for every object it would have carried.
      CountSubOperation(move.counts, -1);
      continue;
    }
    // Without a SOP class no association is opened and storeStatus stays -1, so CountSubOperation
    // records a failure.
    SubOperationResult result;  // an object without SOP class fails unsent
    if (hasClass) result = MoveSubOperation(*out.pdu, move, dataSet, sopClass, n - i);
    // The destination's answer counts the object, even when the requestor is no longer told.
    CountSubOperation(move.counts, result.storeStatus);
    if (result.Ok()) {
      anyStored = true;
      if (LoggingAbove(0)) LogWrite("IMAGE Move OK! " + path);
    } else {
      LogWrite("ERROR, IMAGE Move Failed! " + path);
    }
  }
  // The association is closed once per series; Close does nothing when none was opened.
  out.Close();
  return anyStored;
}

bool MoveSeries(MoveContext& move, const std::string& studyUid, const std::string& seriesUid) {
  return MoveObjects(move, studyUid, seriesUid, "");
}

bool MoveImage(MoveContext& move, const std::string& studyUid, const std::string& seriesUid,
               const std::string& sopUid) {
  return MoveObjects(move, studyUid, seriesUid, TrimBlanks(sopUid));
}

// Each series gets its own MoveSeries, and therefore its own associations. The returned value is
// that of the series moved last, and false when the query gave no series.
bool MoveStudy(MoveContext& move, const std::string& studyUid) {
  DcmObj identifier;
  identifier.Add(NewTag(tag::kQueryRetrieveLevel, std::string("SERIES"), "CS"));
  identifier.Add(NewTag(tag::kStudyInstanceUID, studyUid, "UI"));
  // The empty Series Instance UID asks the query to return that key for each series row.
  identifier.Add(NewTag(tag::kSeriesInstanceUID, std::string(), "UI"));
  std::vector<std::string> rows;
  std::string columns;
  int count = 0;
  if (!QueryLocalDatabase(identifier, rows, columns, count, "SERIES")) {
    LogWrite("ERROR, Query Failed for StudyUID=" + studyUid);
  }
  bool result = false;
  for (const std::string& seriesUid : KeyUids(rows, columns, count, "SERIES")) {
    result = MoveSeries(move, studyUid, seriesUid);
  }
  return result;
}

void LogLevelResult(const std::string& level, bool ok) {
  if (!ok) {
    LogWrite("ERROR, " + level + " Move Failed!");
  } else if (LoggingAbove(0)) {
    LogWrite(level + " Move Ok!");
  }
}

// STUDY and SERIES: the local query picks the studies or series to send.
bool MoveByQuery(MoveContext& move, DcmObj& identifier, const std::string& level) {
  std::vector<std::string> rows;
  std::string columns;
  int count = 0;
  // When the query fails, a final Unable to Process response is sent with zero counts, before any
  // sub-operation.
  if (!QueryLocalDatabase(identifier, rows, columns, count, level)) {
    LogWrite(level == "STUDY" ? "ERROR, MoveSCP, Query failed!!"
                              : "ERROR, MoveSCP, Query Failed!!");
    SendFinal(move, kStatusUnableToProcess);
    return false;
  }
  // The study UID is used only at SERIES level, where every series found belongs to it.
  const std::string studyUid = TrimBlanks(identifier.GetString(tag::kStudyInstanceUID));
  for (const std::string& uid : KeyUids(rows, columns, count, level)) {
    LogLevelResult(level,
                   level == "STUDY" ? MoveStudy(move, uid) : MoveSeries(move, studyUid, uid));
  }
  // The final status comes from the totals over every study or series walked, not from the
  // per-level results that were logged.
  SendFinal(move, FinalMoveStatus(move.counts));
  return true;
}
}  // namespace

// Checks run in a fixed order: request, level, destination, remotes.txt match, then the UIDs the
// level needs. A failed read or an empty level returns false with no response to the requestor.
bool MoveSCP(PDU_Service& pdu, DcmObj& command, const AssociationContext& context) {
  DcmObj identifier;
  if (!CMove::ReadRQ(&pdu, &command, &identifier)) {
    LogWrite("ERROR, cmove.ReadRQ failed!");
    return false;
  }
  const std::string level = TrimBlanks(identifier.GetString(tag::kQueryRetrieveLevel));
  if (level.empty()) {
    LogWrite("ERROR, QueryLevel length is = 0");
    return false;
  }
  const std::string destination = TrimBlanks(command.GetString(tag::kMoveDestination));
  if (destination.empty()) {
    Refuse(pdu, command, kStatusMoveDestinationUnknown, "ERROR, destAET length is = 0");
    return false;
  }
  // A missing remotes.txt is logged and then treated like a destination that is not listed.
  const auto lines = ReadTextLines(ExeFolder + kMoveDestinationsFile);
  if (!lines) LogWrite("ERROR, file " + ExeFolder + "remotes.txt does not exists!!");
  const MoveDestination found =
      lines ? FindMoveDestination(*lines, destination) : MoveDestination{};
  // A match without both host and port refuses the move as an unknown destination.
  if (found.host.empty() || found.port.empty()) {
    Refuse(pdu, command, kStatusMoveDestinationUnknown,
           "ERROR, couldn't match any AET with: " + destination);
    return false;
  }
  MoveContext move{pdu,
                   command,
                   context.ownAeTitle,
                   destination,
                   found.host,
                   found.port,
                   context.storeFolder,
                   kMoveSubAssociationTimeoutSeconds,
                   SubOperationCounts{}};
  // STUDY level goes straight to the query; no UID is required here.
  if (level == "STUDY") return MoveByQuery(move, identifier, level);
  const std::string studyUid = TrimBlanks(identifier.GetString(tag::kStudyInstanceUID));
  if (level == "SERIES") {
    if (studyUid.empty()) {
      Refuse(pdu, command, kStatusIdentifierLacksUid, "ERROR, StudyUID length = 0");
      return false;
    }
    return MoveByQuery(move, identifier, level);
  }
  if (level == "IMAGE") {
    const std::string seriesUid = TrimBlanks(identifier.GetString(tag::kSeriesInstanceUID));
    const std::string sopUid = TrimBlanks(identifier.GetString(tag::kSOPInstanceUID));
    if (studyUid.empty() || seriesUid.empty() || sopUid.empty()) {
      Refuse(pdu, command, kStatusIdentifierLacksUid, "ERROR, UID Length = 0");
      return false;
    }
    // All three UIDs must pass IsSafeUidFileName before any query uses them; the first one that
    // fails is refused and named in the log.
    for (const std::string* uid : {&studyUid, &seriesUid, &sopUid}) {
      if (!IsSafeUidFileName(*uid)) {
        Refuse(pdu, command, kStatusIdentifierLacksUid, "ERROR, UID not valid: " + *uid);
        return false;
      }
    }
    LogLevelResult(level, MoveImage(move, studyUid, seriesUid, sopUid));
    SendFinal(move, FinalMoveStatus(move.counts));
    return true;
  }
  // Any other level is refused with Unable to Process and zero counts.
  Refuse(pdu, command, kStatusUnableToProcess, "ERROR, Unknown Query Level: " + level);
  return false;
}
