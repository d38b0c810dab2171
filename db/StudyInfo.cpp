// StudyInfo over its rows (db/RecordTable.cpp).
#include "db/StudyInfo.h"

#include <optional>

#include "db/PatientName.h"
#include "db/RecordTable.h"
#include "dicom/DcmTag.h"
#include "dicom/Tags.h"
#include "dicom/util/TextUtil.h"

namespace {

// The record from the data set, the Patient Name first in its stored form when `storedIn` (the
// data set's declaration) is given. A Patient Name's "," becomes "^" before it is trimmed; a
// stored name has lost the "^" it arrived with before that, so "DOE,JOHN" reads "DOE^JOHN"
// received or imported.
void ReadStudy(StudyInfo& study, const DcmObj& dataSet,
               std::optional<ReceivedCharacterSet> storedIn) {
  auto textOf = [storedIn](const DcmTag& element) {
    std::string text = ValueText(element);
    if (TagKey{element.group, element.element} == tag::kPatientName) {
      if (storedIn) text = StoredPatientName(text, *storedIn);
      for (char& c : text)
        if (c == ',') c = '^';
    }
    return text;
  };
  ReadAttributes(study, StudyAttributes(), dataSet, textOf);
}

}  // namespace

void StudyInfo::ReadDCO(const DcmObj& dataSet) { ReadStudy(*this, dataSet, std::nullopt); }

void StudyInfo::ReadDCOWithStoredName(const DcmObj& dataSet, ReceivedCharacterSet declared) {
  ReadStudy(*this, dataSet, declared);
}

void StudyInfo::SetGroup0008(uint16_t element, const std::string& value) {
  SetAttribute(*this, StudyAttributes(), {0x0008, element}, value);
}

void StudyInfo::SetGroup0010(uint16_t element, const std::string& value) {
  SetAttribute(*this, StudyAttributes(), {0x0010, element}, value);
}

void StudyInfo::SetGroup0020(uint16_t element, const std::string& value) {
  SetAttribute(*this, StudyAttributes(), {0x0020, element}, value);
}

void StudyInfo::WriteDCO(DcmObj& identifier) const {
  WriteAttributes(*this, StudyAttributes(), identifier);
}
