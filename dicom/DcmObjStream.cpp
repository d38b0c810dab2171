// A data set to and from bytes: Part 10 files, and the values of sequences and items.
#include <memory>
#include <string_view>

#include "dicom/BufData.h"
#include "dicom/DcmObj.h"
#include "dicom/Nesting.h"
#include "dicom/ScratchBuffer.h"
#include "dicom/Tags.h"
#include "dicom/TransferSyntaxes.h"
#include "dicom/util/Log.h"
#include "dicom/util/TextUtil.h"
#include "platform/FileWriter.h"

bool DcmObj::Read(const std::string& path) {
  BufData codec(false);
  ScratchLease lease(codec.MS.Bytes());
  if (!codec.LoadFromFile(path)) return false;
  std::string syntax;
  switch (codec.ReadMetaGroup(syntax)) {
    case BufData::MetaOutcome::Read:
      break;
    case BufData::MetaOutcome::NotPart10:
      return false;
    case BufData::MetaOutcome::Cut:
      LogWrite("ERROR: DcmObj::Read, " + path);
      return false;
  }
  transferSyntax = syntax;
  // Only implicit VR little endian is implicit; both explicit syntaxes, little and big endian,
  // carry VRs.
  explicitVR = syntax != ts::kImplicitLE;
  codec.bigEndian = syntax == ts::kExplicitBE;
  // Runs only after explicitVR and bigEndian are set from the file's syntax, because ReadOjb
  // parses elements with both.
  if (!codec.ReadOjb(*this)) {
    LogWrite("ERROR: DcmObj::Read, " + path);
    return false;
  }
  return true;
}

bool DcmObj::Write(const std::string& path) {
  FileWriter file(path);
  return Write(file) && file.Commit();
}

bool DcmObj::Write(FileWriter& file) {
  BufData codec(false, file);
  codec.WriteMetaHeader(GetString(tag::kSOPClassUID), GetString(tag::kSOPInstanceUID),
                        transferSyntax);
  // Set only after the meta header is written, so only the data set that follows is encoded big
  // endian.
  if (transferSyntax == ts::kExplicitBE) codec.bigEndian = true;
  // Group 0002 belongs to the file meta header just written; copies that arrived inside the
  // data set would follow it and could carry a stale transfer syntax.
  codec.WriteEntries(*this, true);
  // Reports only the writer's state; Write(path) also needs Commit to succeed before it returns
  // true.
  return file.ok();
}

// Decodes one sequence value into a new child object one level deeper and appends it to items only
// on success. The child's header takes the element's tag and length and a VR from NestedHeaderVR,
// so it can be encoded back as that element.
bool DcmObj::ParseSequence(const DcmTag& element, bool bigEndian, int depth) {
  auto nested = std::make_unique<DcmObj>();
  nested->explicitVR = explicitVR;
  // The child decodes with its parent's explicitVR, since nested items share the transfer syntax.
  if (!nested->Expand_SQ(element, bigEndian, depth + 1)) return false;
  nested->header->group = element.group;
  nested->header->element = element.element;
  nested->header->length = element.length;
  nested->header->SetVR(NestedHeaderVR(element.group, element.element));
  items.push_back(std::move(nested));
  return true;
}

bool DcmObj::Expand_SQ(const DcmTag& element, bool bigEndian, int depth) {
  // Checked before decoding, so a deeply nested value fails with a log line instead of recursing
  // past kMaxNestingDepth.
  if (depth > BufData::kMaxNestingDepth) {
    LogWrite("ERROR, Expand_SQ: Reading tag...");
    return false;
  }
  BufData codec(bigEndian);
  const std::string_view value = RawValueBytes(element);
  codec.WriteBytes(value.data(), static_cast<uint32_t>(value.size()));
  codec.SetPosition(0);
  // Parses the element's copied value from position 0 to its end as one range of entries.
  return codec.ReadRange(*this, codec.GetSize(), depth, true);
}

// The inverse of Expand_SQ: encodes this object's entries into headerElement's value and sets its
// length to the encoded size.
void DcmObj::EncodeSequence(DcmTag& headerElement, bool bigEndian) {
  BufData codec(bigEndian);
  codec.ReserveFor(*this);
  // Passes false where Write passes true, so no group is left out of a nested encoding.
  codec.WriteEntries(*this, false);
  headerElement.length = static_cast<uint32_t>(codec.GetSize());
  headerElement.data = std::move(codec.MS.Bytes());
  // An empty encoding also frees the buffer, so a length of 0 holds no bytes.
  if (headerElement.length == 0) headerElement.ReleaseData();
}
