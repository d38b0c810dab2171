#!/usr/bin/python3
"""Writes the objects of a burst of parallel senders: SENDERS folders OUTDIR/NN of COUNT small
twelve-lead ECG objects each, every sender a study and series of its own. The objects carry no
waveform (the store path reads none), so thousands of them are written in a moment. Each file
is named by its SOP Instance UID. Usage: make_burst.py OUTDIR SENDERS COUNT"""
import os
import sys
from io import BytesIO

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

ROOT = "1.2.826.0.1.3680043.8.498.40"
TWELVE_LEAD = "1.2.840.10008.5.1.4.1.1.9.1.1"


def uid(sender, number):
    # Fixed width, so that one object's bytes become the next one's by a plain replacement.
    return "%s.%d.%d" % (ROOT, 100 + sender, 100000 + number)


def template(sender):
    ds = Dataset()
    ds.SOPClassUID = TWELVE_LEAD
    ds.SOPInstanceUID = uid(sender, 0)
    ds.StudyDate = "20240102"
    ds.Modality = "ECG"
    ds.PatientName = "BURST^SENDER"
    ds.PatientID = "BURST%d" % sender
    ds.StudyInstanceUID = "%s.%d" % (ROOT, 100 + sender)
    ds.SeriesInstanceUID = "%s.%d.1" % (ROOT, 100 + sender)
    ds.SeriesNumber = 1
    ds.InstanceNumber = 1
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = TWELVE_LEAD
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    buffer = BytesIO()
    ds.save_as(buffer, write_like_original=False)
    return buffer.getvalue()


def main(out, senders, count):
    for sender in range(1, senders + 1):
        folder = os.path.join(out, "%02d" % sender)
        os.makedirs(folder, exist_ok=True)
        first = template(sender)
        placeholder = uid(sender, 0).encode()
        for number in range(1, count + 1):
            name = uid(sender, number)
            with open(os.path.join(folder, name + ".dcm"), "wb") as f:
                f.write(first.replace(placeholder, name.encode()))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
