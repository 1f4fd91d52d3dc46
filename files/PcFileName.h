#pragma once

#include <QString>
#include <QStringList>

// The file name kvlctl gives a file read from the tester, built from the name
// Save offers (defaultSaveName): "Wheat " becomes "Wheat.txt", "Calibration.txt"
// stays. The closing blanks go, characters that are awkward in file names
// become "_", a leading dot becomes "_" so the file is not hidden, and ".txt" is
// added. When Save offers no name the kind's word stands in ("Product").
// A product file also carries the slot it came from (counted from 1), so that
// products of the same name stay apart: "Wheat-slot3.txt", "Product-slot5.txt".
// The name before the tail is cut to 100 bytes of UTF-8, so that every Linux
// file system takes the whole name, with room for a "-2" a caller may add.
// Empty when line 0 names no kind of file.
QString pcFileName(const QStringList &lines, int slotNumber);
