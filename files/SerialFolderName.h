#pragma once

#include <QString>

// The folder a tester's files go into, named after its serial number: the same
// serial number always gives the same name, two different ones never share a
// name, and the name is always one plain entry of the folder it goes in.
// The serial number is kept as it reads except for what a file system could
// take for something else or refuse: "%" itself, "/", control characters, the
// characters Windows forbids (\ : * ? " < > |), a leading dot (".", "..",
// hidden), a trailing dot or blank (Windows drops them) and the last character
// of a Windows device name (CON, NUL, COM1, ...). Each of those becomes "%"
// and two hex digits per UTF-8 byte. An empty serial number gets
// "%no-serial-number", a name no serial number encodes to.
QString serialFolderName(const QString &serialNumber);

// The serial number serialFolderName() made `folderName` from; empty for a
// name it cannot have made.
QString serialFromFolderName(const QString &folderName);
