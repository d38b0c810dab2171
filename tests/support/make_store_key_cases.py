#!/usr/bin/python3
"""Writes one ECG object per case of hostile, missing and odd-but-valid key values, for the
C-STORE service (sent with storescu) and the folder import alike, and a table of them.

Usage: make_store_key_cases.py OUTDIR

OUTDIR/<name>.dcm for each case, and OUTDIR/cases.txt with one line per case:
<name> TAB <1 when it must be kept, 0 when refused> TAB <SOP Instance UID> TAB <Study Instance UID>
TAB <storescu's reading of the C-STORE status> TAB <Series Instance UID> TAB <Patient ID>
TAB <1 for a re-send, 0 otherwise> TAB <the start of the line its refusal logs, or empty>
TAB <the Error Comment of its refusal's response, or empty>
Every case has a study, series and instance of its own, so the rows of one never meet another's,
except the re-sends: objects that come after the case they name, under its SOP Instance UID or
its study. They are written into OUTDIR/resend/, to be sent or imported after the others.
"""
import os
import sys
import warnings

import pydicom
from pydicom.data import get_testdata_file

ROOT = "1.2.826.0.1.3680043.8.498.13"
MISSING = None

# name, kept, changes (a keyword and its value; MISSING removes the element), and storescu's
# reading of the status where it is not that of a kept or a refused object. A value given as
# bytes, which pydicom would not write as it stands, is put into the saved file in place of a
# placeholder of its length.
CASES = [
    ("ordinary_date", True, {}),
    ("dotted_date", True, {"StudyDate": "2024.01.02"}),
    ("dashed_date", True, {"StudyDate": "2024-01-02"}),
    ("leading_zero_uid", True, {"SOPInstanceUID": ROOT + ".0.01.002"}),
    ("long_component_uid", True, {"SOPInstanceUID": ROOT + "." + "9" * 30}),
    ("quote_in_date", False, {"StudyDate": "2024'0102"}),
    ("semicolon_in_date", False, {"StudyDate": "2024;0102"}),
    ("blank_in_date", False, {"StudyDate": "2024 0102"}),
    ("control_byte_in_date", False, {"StudyDate": b"2024\x010102"}),
    ("high_byte_in_date", False, {"StudyDate": b"2024\xe90102"}),
    ("dots_as_date", False, {"StudyDate": ".."}),
    ("dot_uid", False, {"SOPInstanceUID": "."}),
    ("leading_dot_uid", False, {"SOPInstanceUID": "." + ROOT + ".1"}),
    ("trailing_dot_uid", False, {"SOPInstanceUID": ROOT + ".2."}),
    ("empty_component_uid", False, {"SOPInstanceUID": ROOT + "..3"}),
    # storescu cuts the command's Affected SOP Instance UID to 64 characters, so the data set is
    # not the object the command announces.
    ("too_long_uid", False, {"SOPInstanceUID": ROOT + "." + "9" * 40},
     "Error: DataSetDoesNotMatchSOPClass"),
    ("missing_study_uid", False, {"StudyInstanceUID": MISSING}),
    ("empty_study_uid", False, {"StudyInstanceUID": ""}),
    ("missing_series_uid", False, {"SeriesInstanceUID": MISSING}),
    ("empty_series_uid", False, {"SeriesInstanceUID": ""}),
    # Trailing NULs and blanks are padding: the values are the texts before them.
    ("nul_padded_patient_id", True, {"PatientID": b"P13-PAD\0 \0"}),
    ("nul_padded_uid", True, {"SOPInstanceUID": (ROOT + ".77\0\0").encode()}),
    # A Patient ID the database would store with "?" for a character it cannot hold, where it
    # would be the same patient as every other ID that differs only there.
    ("patient_id_beyond_latin1", False,
     {"SpecificCharacterSet": "ISO_IR 192", "PatientID": "\u0391\u0392-1".encode()}),
    ("patient_id_in_greek_set", False,
     {"SpecificCharacterSet": "ISO_IR 126", "PatientID": b"P13-\xc1\xc2"}),
    # An escape sequence, which the database leaves out: stored, the ID would be spelt otherwise
    # than the object's own.
    ("patient_id_with_escape", False,
     {"SpecificCharacterSet": "\\ISO 2022 IR 87", "PatientID": b"P13-\x1b(BESC"}),
    # A first object, then objects that would give its SOP Instance UID or its study another
    # identity: each refused, the first left as it was. The unchanged re-send is stored again.
    ("identity_first", True, {}),
]
FIRST = len(CASES)
FIRST_SOP = "%s.%d.1.1" % (ROOT, FIRST)
FIRST_STUDY = "%s.%d" % (ROOT, FIRST)
FIRST_SERIES = "%s.%d.1" % (ROOT, FIRST)
FIRST_PATIENT = "P13-%d" % FIRST
ECG_CLASS = "1.2.840.10008.5.1.4.1.1.9.1.1"
GENERAL_ECG_CLASS = "1.2.840.10008.5.1.4.1.1.9.1.2"
# name, kept, what the re-send takes from the first object ("sop", "study", "series",
# "patient"), changes, the start of the refusal's log line ("{sop}" and "{study}" filled in),
# and storescu's reading of the status where it is not that of a kept object or an identity
# refused.
SAME_SOP = "ERROR, SOPInstanceUID already stored for another study, series or patient: {sop}, "
SAME_STUDY = "ERROR, StudyInstanceUID already stored for another patient: {study}, "
SAME_CLASS = "ERROR, SOPInstanceUID already stored for another SOP class: {sop}, "
INVALID = "Refused: OutOfResources"
RESENDS = [
    ("identity_unchanged", True, ("sop", "study", "series", "patient"),
     {"ContentTime": "235959"}, ""),
    ("identity_other_sop_class", False, ("sop", "study", "series", "patient"),
     {"SOPClassUID": GENERAL_ECG_CLASS}, SAME_CLASS),
    # A NUL inside a key: read up to the NUL, each would be the first object, its study, series
    # or patient; refused as an invalid key value.
    ("nul_inside_sop_uid", False, ("study", "series", "patient"),
     {"SOPInstanceUID": (FIRST_SOP + "\0.5").encode()}, "", INVALID),
    ("nul_inside_patient_id", False, ("study",),
     {"PatientID": (FIRST_PATIENT + "\0OTHER").encode()}, "", INVALID),
    ("nul_inside_study_uid", False, ("patient",),
     {"StudyInstanceUID": (FIRST_STUDY + "\0.7").encode()}, "", INVALID),
    ("nul_inside_series_uid", False, ("study", "patient"),
     {"SeriesInstanceUID": (FIRST_SERIES + "\0.7").encode()}, "", INVALID),
    ("nul_inside_sop_class_uid", False, ("sop", "study", "series", "patient"),
     {"SOPClassUID": (ECG_CLASS + "\0.9").encode()}, "", INVALID),
    ("identity_other_study", False, ("sop",), {}, SAME_SOP),
    ("identity_other_series", False, ("sop", "study", "patient"), {}, SAME_SOP),
    ("identity_other_patient", False, ("sop", "study", "series"), {}, SAME_SOP),
    # The first's Study Instance UID and a quote, which registration stores as a blank: as
    # stored, the two differ only by a trailing blank (storescu takes blanks out of UIDs).
    ("identity_quote_in_study_uid", False, ("sop", "series", "patient"),
     {"StudyInstanceUID": "%s.%d'" % (ROOT, FIRST)}, SAME_SOP),
    ("identity_new_object_other_patient", False, ("study",), {}, SAME_STUDY),
]

# The Error Comment (0000,0902) that the response to each refused case carries: why it was
# refused, in words.
DATE = "StudyDate cannot name a folder"
UID_FILE = "SOPInstanceUID cannot name a file"
IDENTITY = "Already stored under another identity"
REASONS = {
    "quote_in_date": DATE, "semicolon_in_date": DATE, "blank_in_date": DATE,
    "control_byte_in_date": DATE, "high_byte_in_date": DATE, "dots_as_date": DATE,
    "dot_uid": UID_FILE, "leading_dot_uid": UID_FILE, "trailing_dot_uid": UID_FILE,
    "empty_component_uid": UID_FILE,
    "too_long_uid": "Data set's SOP Instance UID is not the command's",
    "missing_study_uid": "StudyInstanceUID missing", "empty_study_uid": "StudyInstanceUID missing",
    "missing_series_uid": "SeriesInstanceUID missing",
    "empty_series_uid": "SeriesInstanceUID missing",
    "patient_id_beyond_latin1": "PatientID has a character the index cannot hold",
    "patient_id_in_greek_set": "PatientID has a character the index cannot hold",
    "patient_id_with_escape": "PatientID has a character the index cannot hold",
    "identity_other_sop_class": "Already stored under another SOP class",
    "nul_inside_sop_uid": "SOPInstanceUID has a NUL inside its value",
    "nul_inside_patient_id": "PatientID has a NUL inside its value",
    "nul_inside_study_uid": "StudyInstanceUID has a NUL inside its value",
    "nul_inside_series_uid": "SeriesInstanceUID has a NUL inside its value",
    "nul_inside_sop_class_uid": "SOPClassUID has a NUL inside its value",
    "identity_other_study": IDENTITY, "identity_other_series": IDENTITY,
    "identity_other_patient": IDENTITY, "identity_quote_in_study_uid": IDENTITY,
    "identity_new_object_other_patient": IDENTITY,
}


def text_of(value):
    """A value given as bytes as its readers take it: the text before its first NUL."""
    return value.split(b"\0")[0].decode("latin-1").rstrip(" ")


def change(ds, changes):
    for keyword, value in changes.items():
        if value is MISSING:
            delattr(ds, keyword)
        elif isinstance(value, bytes):
            setattr(ds, keyword, "#" * len(value))
        else:
            setattr(ds, keyword, value)
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
    ds.file_meta.MediaStorageSOPInstanceUID = ds.get("SOPInstanceUID", "")


def make(number, changes):
    ds = pydicom.dcmread(get_testdata_file("waveform_ecg.dcm"))
    ds.PatientID = "P13-%d" % number
    ds.PatientName = "KEY^CASE%d" % number
    ds.StudyDate = "20240102"
    ds.StudyInstanceUID = "%s.%d" % (ROOT, number)
    ds.SeriesInstanceUID = "%s.%d.1" % (ROOT, number)
    ds.SOPInstanceUID = "%s.%d.1.1" % (ROOT, number)
    change(ds, changes)
    return ds


def resend(number, taken, changes):
    ds = make(number, {})
    first = make(FIRST, {})
    keywords = {"sop": "SOPInstanceUID", "study": "StudyInstanceUID",
                "series": "SeriesInstanceUID", "patient": "PatientID"}
    for what in taken:
        setattr(ds, keywords[what], getattr(first, keywords[what]))
    change(ds, changes)
    return ds


def shown(ds, keyword, changes):
    """The case's value of a key in its table line: a value given as bytes as it is read."""
    value = changes.get(keyword)
    return text_of(value) if isinstance(value, bytes) else ds.get(keyword, "")


def main(out):
    warnings.simplefilter("ignore")
    os.makedirs(os.path.join(out, "resend"), exist_ok=True)
    cases = [(name, kept, changes, peer, None) for name, kept, changes, *peer in CASES]
    cases += [(name, kept, changes, peer or ([] if kept else ["Error: CannotUnderstand"]),
               (taken, line)) for name, kept, taken, changes, line, *peer in RESENDS]
    with open(os.path.join(out, "cases.txt"), "w") as table:
        for number, (name, kept, changes, peer, again) in enumerate(cases, 1):
            response = peer[0] if peer else "Success" if kept else "Refused: OutOfResources"
            ds = make(number, changes) if again is None else resend(number, again[0], changes)
            path = os.path.join(out, "resend" if again else "", name + ".dcm")
            ds.save_as(path, write_like_original=False)
            for value in changes.values():
                if isinstance(value, bytes):
                    with open(path, "rb") as saved:
                        data = saved.read()
                    placeholder = b"#" * len(value)
                    # pydicom copies the SOP UIDs into the file meta, which comes first: there
                    # the object is named by the text, padded to the same length.
                    if data.count(placeholder) == 2:
                        meta = text_of(value).encode("latin-1").ljust(len(value), b"\0")
                        data = data.replace(placeholder, meta, 1)
                    assert data.count(placeholder) == 1, name
                    with open(path, "wb") as patched:
                        patched.write(data.replace(placeholder, value))
            sop = shown(ds, "SOPInstanceUID", changes)
            study = shown(ds, "StudyInstanceUID", changes)
            line = again[1].format(sop=sop, study=study) if again else ""
            assert kept != (name in REASONS), name
            table.write("%s\t%d\t%s\t%s\t%s\t%s\t%s\t%d\t%s\t%s\n" %
                        (name, kept, sop, study, response, shown(ds, "SeriesInstanceUID", changes),
                         shown(ds, "PatientID", changes), again is not None, line,
                         REASONS.get(name, "")))


if __name__ == "__main__":
    main(sys.argv[1])
