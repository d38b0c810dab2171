#!/usr/bin/python3
"""ECG objects whose patient names go beyond ASCII, and a reader of the names in DICOM files.

make OUTDIR: writes the sample ECG four times, each its own patient and study: UTF-8 names
(ISO_IR 192), one of them with characters Latin-1 lacks, and Latin-1 names (ISO_IR 100), one
of them with a byte the two 8-bit encodings read differently.
names FILE...: prints "PatientID|PatientName|SpecificCharacterSet" per file in UTF-8, the name
decoded by pydicom from the file's own declaration.

charsets SENTDIR TREEDIR: writes the sample ECG once per name of pydicom's charset_files, with the
file's declaration and the name's bytes as they stand there, and per name of our own (JIS X 0208
katakana "ma" is 0x25 0x5E; GB18030 and GBK characters with a trail byte 0x5E, also declared
with terms after the set; Latin-1 in G1 beside kanji, also after the default repertoire; escape
sequences in sets without code extensions); the copies in
SENTDIR (Patient ID "S-" + name) are sent by storescu, those in TREEDIR ("I-" + name) imported.
expected SENTDIR...: what pydicom must read back, one "PatientID|...|..." line per object, sorted:
  files: the stored file's name and declaration (stored copies: "^" a blank, trimmed; imported
  copies as they were read);
  rows: the index row's PatientName in hex (one "?" per character beyond what Latin-1 holds in an
  object whose declaration begins with UTF-8 or Latin-1, or with the default repertoire and names
  Latin-1, beyond ASCII in every other set, and one per escape sequence, or ESC that begins none,
  in a set without code extensions);
  answers: a C-FIND answer's name and declaration (ISO_IR 100 when it holds bytes above 0x7F).
escapes FILE...: prints each file whose Patient Name holds an ESC byte."""
import os
import re
import sys
import warnings

import pydicom
from pydicom.charset import decode_bytes
from pydicom.data import get_charset_files, get_testdata_file
from pydicom.dataelem import DataElement

ROOT = "1.2.826.0.1.3680043.8.498.15"
CHARSET_ROOT = "1.2.826.0.1.3680043.8.498.16"
OBJECTS = [
    ("U1", "ISO_IR 192", "MÜLLER^JÖRG"),
    ("U2", "ISO_IR 192", "ŁUKASZ^ŻÓŁW"),
    ("L1", "ISO_IR 100", "GRÅBERG^SØREN"),
    ("L2", "ISO_IR 100", b"K\x85NIG^ANNA"),
]


def make(out):
    os.makedirs(out, exist_ok=True)
    for number, (patient, charset, name) in enumerate(OBJECTS, 1):
        ds = pydicom.dcmread(get_testdata_file("waveform_ecg.dcm"))
        ds.SpecificCharacterSet = charset
        ds.PatientID = patient
        if isinstance(name, bytes):
            ds[0x00100010] = DataElement(0x00100010, "PN", name)
        else:
            ds.PatientName = name
        ds.StudyInstanceUID = "%s.%d" % (ROOT, number)
        ds.SeriesInstanceUID = "%s.%d.1" % (ROOT, number)
        ds.SOPInstanceUID = "%s.%d.1.1" % (ROOT, number)
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.save_as(os.path.join(out, patient + ".dcm"), write_like_original=False)


CHARSET_FILES = ["chrH31", "chrH32", "chrJapMulti", "chrJapMultiExplicitIR6", "chrI2",
                 "chrKoreanMulti", "chrX1", "chrX2", "chrArab", "chrFren", "chrGerm", "chrGreek",
                 "chrHbrw", "chrRuss"]
OWN_NAMES = [
    ("KATAKANA", ["ISO 2022 IR 6", "ISO 2022 IR 87"],
     "マサダ".encode("iso2022_jp") + b"^" + "タロウ".encode("iso2022_jp")),
    ("GB18030", ["GB18030"], "Ou^Yi=區^乛Ä".encode("gb18030")),
    ("GBK", ["GBK"], "俕^乛".encode("gbk")),
    # Sets without code extensions followed by other terms: the first is the declaration.
    ("GB18030_TWICE", ["GB18030", "GB18030"], "Ou^Jiwei=區^繼偉".encode("gb18030")),
    ("GBK_TWICE", ["GBK", "GBK"], "Ou^Jiwei=區^繼偉".encode("gbk")),
    ("GB18030_IR87", ["GB18030", "ISO 2022 IR 87"], "Ou^Jiwei=區^繼偉".encode("gb18030")),
    ("UTF8_IR87", ["ISO_IR 192", "ISO 2022 IR 87"], "Müller^Jörg".encode("utf-8")),
    # Latin-1 in G1 beside kanji: its letters are Latin-1 in the index too, also after the
    # default repertoire (an empty first term, ISO 2022 IR 6), and after it alone.
    ("LATIN1_IR87", ["ISO 2022 IR 100", "ISO 2022 IR 87"],
     "Müller^Jörg=".encode("latin-1") + "山田^太郎".encode("iso2022_jp")),
    ("LATIN1_2ND_IR87", ["", "ISO 2022 IR 100", "ISO 2022 IR 87"],
     "Müller^Jörg=".encode("latin-1") + "山田^太郎".encode("iso2022_jp")),
    ("LATIN1_IR6_IR87", ["ISO 2022 IR 6", "ISO 2022 IR 100", "ISO 2022 IR 87"],
     "Müller^Jörg=".encode("latin-1") + "山田^太郎".encode("iso2022_jp")),
    ("LATIN1_2ND", ["", "ISO 2022 IR 100"], "Müller^Jörg".encode("latin-1")),
    # An ESC that begins no escape sequence, before a delimiter or a blank: the name keeps its
    # parts and letters.
    ("LONE_ESC_UTF8", ["ISO_IR 192"], b"Smith\x1b^John"),
    ("LONE_ESC_GB18030", ["GB18030"], b"Wang\x1b Li"),
    ("LONE_ESC_LATIN1", ["ISO_IR 100"], b"M\xfcller\x1b=^J\xf6rg"),
] + [
    # Kanji between escape sequences in sets without code extensions, which have none.
    ("ESC_" + name, [declared], b"Wang^Xiao=\x1b$B:3ED\x1b(B")
    for name, declared in (("GB18030", "GB18030"), ("GBK", "GBK"), ("UTF8", "ISO_IR 192"),
                           ("LATIN1", "ISO_IR 100"), ("DEFAULT", ""))
]
STAND_ALONE_SETS = ("ISO_IR 192", "GB18030", "GBK")
# An escape sequence in a set without code extensions: ESC, bytes 0x21 to 0x2F, a final byte 0x30
# to 0x7E other than a delimiter ("\\", "^", "="); or an ESC that begins none, alone.
ESCAPE_SEQUENCE = re.compile(rb"\x1b(?:[\x21-\x2f]+[\x30-\x3c\x3e-\x5b\x5d\x5f-\x7e])?")
LATIN1_SETS = ("ISO_IR 100", "ISO_IR 192", "ISO 2022 IR 100")
DEFAULT_REPERTOIRE = ("", "ISO_IR 6", "ISO 2022 IR 6")


def charset_names():
    """(name, declaration list, name bytes) of every name the tests send."""
    out = []
    for name in CHARSET_FILES:
        ds = pydicom.dcmread(get_charset_files(name + ".dcm")[0])
        declared = ds.SpecificCharacterSet
        declared = [declared] if isinstance(declared, str) else list(declared)
        out.append((name, declared, ds.get_item("PatientName").value))
    return out + OWN_NAMES


def charsets(sent, tree):
    for number, (name, declared, value) in enumerate(charset_names(), 1):
        for folder, prefix, copy in ((sent, "S-", 1), (tree, "I-", 2)):
            os.makedirs(folder, exist_ok=True)
            ds = pydicom.dcmread(get_testdata_file("waveform_ecg.dcm"))
            ds.SpecificCharacterSet = declared if len(declared) > 1 else declared[0]
            ds.PatientID = prefix + name
            ds[0x00100010] = DataElement(0x00100010, "PN", value)
            uid = "%s.%d.%d" % (CHARSET_ROOT, number, copy)
            ds.StudyInstanceUID = uid
            ds.SeriesInstanceUID = uid + ".1"
            ds.SOPInstanceUID = uid + ".1.1"
            ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
            ds.save_as(os.path.join(folder, prefix + name + ".dcm"), write_like_original=False)


def tidied(name):
    return name.replace("^", " ").strip(" ")


def held(name, declared):
    """The name as the index holds it, encoded as Latin-1: the first term of the declaration
    says which characters beyond ASCII the index reads; after the default repertoire, what
    pydicom reads as Latin-1 is Latin-1 where the declaration names Latin-1."""
    terms = declared.split("\\")
    latin1 = terms[0] in LATIN1_SETS or (terms[0] in DEFAULT_REPERTOIRE and
                                         "ISO 2022 IR 100" in terms)
    keeps = (lambda c: c < 0x80 or 0xA0 <= c <= 0xFF) if latin1 else (lambda c: c < 0x80)
    return "".join(c if keeps(ord(c)) else "?" for c in name).encode("latin-1")


def indexed(ds, declared):
    """The Patient Name as the index reads it: decoded by pydicom, except that in a set without
    code extensions each escape sequence, which such a set does not have, and each ESC that
    begins none is one "?"."""
    terms = declared.split("\\")
    if not (terms[0] in STAND_ALONE_SETS or
            (len(terms) == 1 and not terms[0].startswith("ISO 2022"))):
        return decoded(ds)
    name = ds.PatientName
    return decode_bytes(ESCAPE_SEQUENCE.sub(b"?", name.original_string), name.encodings,
                        {ord("^"), ord("=")})


def decoded(ds):
    """The Patient Name decoded by pydicom from the data set's declaration, with the empty name
    groups at its end (which str() of a PersonName leaves out)."""
    if "PatientName" not in ds:
        return ""
    name = ds.PatientName
    return decode_bytes(name.original_string, name.encodings, {ord("^"), ord("=")})


def expected(what, files):
    out = []
    for path in files:
        ds = pydicom.dcmread(path)
        declared = ds.get("SpecificCharacterSet", "")
        declared = declared if isinstance(declared, str) else "\\".join(declared)
        name = decoded(ds)
        if what == "files":
            if ds.PatientID.startswith("S-"):
                name = tidied(name)
            out.append("%s|%s|%s" % (ds.PatientID, name, declared))
        elif what == "rows":
            text = held(tidied(indexed(ds, declared)), declared)
            out.append("%s|%s" % (ds.PatientID, text.hex().upper()))
        else:
            text = held(tidied(indexed(ds, declared)), declared)
            out.append("%s|%s|%s" % (ds.PatientID, text.decode("latin-1"),
                                     "ISO_IR 100" if max(text, default=0) > 0x7F else ""))
    sys.stdout.buffer.write(("\n".join(sorted(out)) + "\n").encode("utf-8"))


def escapes(files):
    for path in files:
        value = pydicom.dcmread(path).get_item("PatientName").value
        if b"\x1b" in value:
            print(path)


def names(files):
    out = []
    for path in files:
        ds = pydicom.dcmread(path)
        charset = ds.get("SpecificCharacterSet", "")
        charset = charset if isinstance(charset, str) else "\\".join(charset)
        out.append("%s|%s|%s" % (ds.get("PatientID", ""), decoded(ds), charset))
    sys.stdout.buffer.write(("\n".join(sorted(out)) + "\n").encode("utf-8"))


if __name__ == "__main__":
    warnings.simplefilter("ignore")
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "charsets":
        charsets(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "expected":
        expected(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "escapes":
        escapes(sys.argv[2:])
    else:
        names(sys.argv[2:])
