#pragma once

#include <QString>

// The folder of a tester in a history repository, named by its serial number so that a
// person finds it, and safe on every system a clone may land on. Each byte of the UTF-8 that
// could lead out of the repository, hide the folder or trouble a file system is written as
// "%XX": "%" itself, "/", "\", control characters, characters Windows forbids, lower-case
// letters (a file system that ignores case would otherwise join "kv-1" and "KV-1"), bytes of
// 0x80 and above, a leading "." and a closing "." or space. A device name of Windows ("CON",
// "COM1") gets its first letter encoded. So "KV-204871" stays itself, and two serial numbers
// never share a folder. A name that would pass 200 bytes keeps its first 150 and then "%%"
// and the SHA-256 of the whole serial number; "%%" appears in no other name. Empty for an
// empty serial number: such a tester has no folder.
QString serialFolderName(const QString &serialNumber);
