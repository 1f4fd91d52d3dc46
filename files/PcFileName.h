#pragma once

#include <QString>
#include <QStringList>

// The file name kvlctl gives a file read from the tester. A product file is
// named after its product as people read it, its letters and digits kept and
// every other run of characters a "-", then the slot it came from (counted
// from 1), so that products of the same name stay apart: "Wheat 14" in slot 3
// gives "Wheat-14-slot3.txt", "$A$G$E Barley" in slot 2 "ΔΩΣ-Barley-slot2.txt",
// and a name without a letter or digit "Product-slot5.txt". Another file gets
// the name Save offers (defaultSaveName), tidied: "English UK" gives
// "English.txt", "Calibration.txt" stays; the closing blanks go, control
// characters and those awkward in file names become "_", as does a leading dot
// so the file is not hidden, a Windows device name ("NUL") gets a "_", and
// ".txt" is added. When Save offers no name the kind's word stands in. The name
// before the tail is cut to 100 bytes of UTF-8, so that every Linux file system
// takes the whole name, with room for a "-2" a caller may add.
// Empty when line 0 names no kind of file.
QString pcFileName(const QStringList &lines, int slotNumber);
