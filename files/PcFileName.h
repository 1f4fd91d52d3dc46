#pragma once

#include <QString>
#include <QStringList>

// File names for files read from the tester, built from the name Save offers
// (defaultSaveName): "Wheat " becomes "Wheat.txt", "Calibration.txt" stays.
// The closing blanks go, characters that are awkward in file names become "_",
// a leading dot becomes "_" so the file is not hidden, and ".txt" is added.
// When Save offers no name the kind's word stands in: "Product.txt".
QString pcFileName(const QStringList &lines);

// The same for a backup, where every product file also carries its slot number
// (counted from 1) so that two products of the same name stay apart:
// "Wheat-slot3.txt", "Product-slot5.txt".
QString backupFileName(const QStringList &lines, int slotNumber);
