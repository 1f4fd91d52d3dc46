#pragma once

#include "tester/Failure.h"

#include <QFileInfo>

// Who besides its owner may write a reference folder or a file in it, as the system keeps it:
// the POSIX mode on Linux (ReferenceRights_unix.cpp). On Windows the folder's access list says
// it, which the administrator sets, and the mode Qt reports there says nothing of it
// (ReferenceRights_win.cpp).
namespace ReferenceRights {

// A Folder failure naming the path and its mode when others than its owner may write it (the
// group kvl may when `groupMayWrite`), or none.
Failure writableByOthers(const QFileInfo &info, bool groupMayWrite);

} // namespace ReferenceRights
