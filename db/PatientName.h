// The one form in which the study database holds a Patient Name: each "^" of the DICOM person
// name a blank, blanks trimmed at both ends ("SMITH^ANNA^^" is "SMITH ANNA"). Registration stores
// every name so, whether the object was received or imported, the C-STORE service writes it so
// into the file it stores, and a STUDY-level Patient Name key is brought into the same form
// before it is compared. "?", letter case and every other byte are left alone.
//
// The name is read in the character set its data set declares (TextPieces.h): a byte 0x5E of a
// character of two or four bytes (JIS X 0208 after an escape sequence, a GB18030 trail byte) is
// no "^", and an escape sequence at either end stays, so the name still reads as it was sent.
#pragma once

#include <string>
#include <string_view>

#include "db/CharacterSet.h"

std::string StoredPatientName(std::string_view name, ReceivedCharacterSet declared);
