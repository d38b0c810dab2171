// The stored form of a Patient Name (see PatientName.h).
#include "db/PatientName.h"

#include "db/TextPieces.h"
#include "dicom/util/TextUtil.h"

std::string StoredPatientName(std::string_view name, ReceivedCharacterSet declared) {
  std::string blanked;
  blanked.reserve(name.size());
  ForEachTextPiece(name, declared, [&blanked](std::string_view bytes, TextPiece piece) {
    blanked += piece == TextPiece::Byte && bytes == "^" ? std::string_view(" ") : bytes;
  });
  return TrimBlanks(blanked);
}
