# The Windows build (cross-compiled with cmake/MINGW.cmake and the Qt that
# scripts/windows-qt.sh builds; scripts/windows.sh runs it all). Included from the
# top-level CMakeLists.txt on Windows only.
#
# Every source builds on Windows; every test runs there except what the list
# below names. A test that still calls POSIX itself, or that fails under Wine,
# waits there with the reason; once it runs, its line goes.

set(KVL_WINDOWS_PENDING_TARGETS
    tst_deviceaccess            # the test's udev rule and group cases are Linux's
)

# Tests that run only some of their cases under Wine, each case about 1 to 2 s there: the
# commands against the simulated tester with their output and exit codes.
set(KVL_WINDOWS_CASES_tst_kvlctl
    infoAndSlots slotCountsPastAHundredAndTwentySeven readIsWhatTheWindowSaves
    sendChecksThenSendsTheViewerLines sendRefusals unansweredDeleteIsToldByTheSlot
    backupDeleteRestoreGivesTheSameFiles refusedRestoreChangesNothing
    restoreTwiceWritesNothingTheSecondTime diffAndSync cutSyncSaysWhatWasDone
    diffIsCleanAfterSync exitCodes
    # With git.exe on the tests' PATH (scripts/windows-git.sh).
    gitMissingIsOneLine "serialTooLongForAFolderNameIsSaid:backup --history"
    dashIsStandardInputAndOutput
)

# tst_history's cases that run under Wine. The others are Linux's: recordsAreOwnerOnly (modes),
# killAtEveryGitStepConverges (a git on PATH that is an sh script and kills with kill -9), the
# refusing hook of aFailedPushFailsTheCommand and tst_station's refusedPushFailsOnce (sh
# scripts), reportShowsTheFleet (chromium). watchCommitsAndPushesLater and
# stopWithAHungRemoteKeepsTheCommits wait: they stop git daemon while a push is served, and
# under Wine its serving child lives on and holds the port (a push then fails or lands
# there) and ctest's output pipe.
set(KVL_WINDOWS_CASES_tst_history
    recordsOnlyRealChanges everySerialHasItsOwnRecord twoStationsShareARemote
    "aFailedPushFailsTheCommand:a remote that never answers" aLockOfAKilledGitIsMended
    twoStationsRaceWithoutLoss otherStationsRecordsAreOutsideInput restoreAtAnEarlierPoint
    aFolderItDidNotMakeIsRefused anOlderLayoutIsRefused
)

# tst_station's cases that run under Wine. The others are Linux's: a reference others may write
# (modes), a service's folders under /tmp and /var/tmp (systemd's private ones), and the
# refusing hook of refusedPushFailsOnce (an sh script).
set(KVL_WINDOWS_CASES_tst_station
    testersAreHandled inUseIsWaitedFor "referenceIsReadForEachTester:a product changed"
    "referenceIsReadForEachTester:gone" historyRecordsTheTesterAfterTheSync
    "settingsAreCheckedAtTheStart:side by side"
    "settingsAreCheckedAtTheStart:backups and history the same"
    "settingsAreCheckedAtTheStart:history inside the backups"
    "settingsAreCheckedAtTheStart:backups inside the history"
    "settingsAreCheckedAtTheStart:reference inside the history"
    "settingsAreCheckedAtTheStart:a folder that cannot be made"
    "settingsAreCheckedAtTheStart:a reference that is missing" retryPolicies
)
# tst_kvlctl's other cases under Wine, about 90 s: a second run of the same program beside the
# first (tst_kvlctl_more), so that neither nears its time limit on two cores. Linux's alone: the
# cases on a terminal that script(1) makes (asksOnATerminal, debugAndProgress, the terminal rows
# of colourOnlyWhereWanted, productNamesAreDecoded: a Windows console redraws what a program
# writes, so its bytes cannot be compared), a device that is always full (the other rows of
# writeErrorOnStandardOutput), a symbolic link (the link rows of readOutputAsksBeforeReplacing:
# Windows makes a shortcut file), a socket file's mode (aTesterThisUserMayNotOpenIsPermission-
# Denied), a file or folder its owner cannot read (the unreadable rows of
# writeRefusalsWriteNothing). gitMissingIsOneLine, dashIsStandardInputAndOutput and the
# backup --history row of serialTooLongForAFolderNameIsSaid are tst_kvlctl's, above.
set(KVL_WINDOWS_CASES_tst_kvlctl_more
    restoreNeverCopiesAnotherTestersIdentity helpOfEveryCommand secondProgramFindsTheTesterInUse
    severalTestersNeedDevice serialNumbersAskedAtOnce
    "serialTooLongForAFolderNameIsSaid:watch --backup-to"
    "serialTooLongForAFolderNameIsSaid:watch --history" longProductNameIsBackedUp
    missingBusFolderIsSaid "writeErrorOnStandardOutput:read, closed"
    "writeErrorOnStandardOutput:info, closed"
    "writeErrorOnStandardOutput:diff that differs, closed"
    "readOutputAsksBeforeReplacing:a file, nobody to ask"
    "readOutputAsksBeforeReplacing:a file, --yes" shortReportsAreSaidOnce
    identityFilesStayWithTheirTester everyNameInAFolderIsReadOrRefused
    aFileAddedToABackupIsRefused devicesWithNoTesterIsAnEmptyList quietPrintsOnlyWhatWasAskedFor
    "colourOnlyWhereWanted:pipe" "colourOnlyWhereWanted:pipe, auto"
    "colourOnlyWhereWanted:pipe, always" restoreTakesOldAndNewFileNames
    everyJsonFieldIsInTheManual
)
foreach(command sync restore watch)
    foreach(row "LF line ends" "two files of one product" "two language files"
                "name line empty on the tester" "larger than the tester gives back"
                "a used slot that is no product")
        list(APPEND KVL_WINDOWS_CASES_tst_kvlctl_more "writeRefusalsWriteNothing:${command}: ${row}")
    endforeach()
endforeach()

# watch's cases under Wine. Ctrl+C reaches watch on a console of its own (the SIGINT row); the
# SIGTERM row stays Linux's: on Windows only the system ends a program so (a console's close, a
# log-off). So does stationInitThenWatch: station init makes the kvl-watch service's account,
# folders and key on a Linux system, and on Windows says that it is Linux's. The other rows of
# startRefusesWrongSettings are Linux's (a service's /tmp, a folder's mode, root's rights).
# eachEventIsOneLine's push fails there in one line of git's (the tests' git has no http), so
# its lines are checked but the folding of git's several lines only on Linux.
set(KVL_WINDOWS_CASES_tst_watch
    threeTestersAreHandledAtOnce eachEventIsOneLine
    "startRefusesWrongSettings:backups and history in one folder"
    "startRefusesWrongSettings:the history inside the backups"
    threeTestersOneUnpluggedMidBackup onceSyncsEveryTesterToTheReference
    quietSaysOnlyWhatWentWrong arrivalsAreHandledOncePerPlugIn
    replugOntoTheSameNodeWhileBusyIsHandled stopSignalEndsCleanly:SIGINT
    serialNumbersStayInsideTheBackupFolder onceWithoutATesterSaysSo
    onceEndsThoughATesterComesLater "startRefusesWrongSettings:--prune with --sync"
    "startRefusesWrongSettings:a missing reference"
)

# tst_kvlmenu's cases under Wine: all but the three rows of a folder or file that cannot be
# read, which need a mode that keeps its owner out (Wine, as root here, reads every file).
set(KVL_WINDOWS_CASES_tst_kvlmenu
    itemsFollowTheTesterAndTheWindow backUp
    "compareWithFolder:yes" "compareWithFolder:no" "compareWithFolder:cancelled part-way"
    compareSaysWhatItCouldNotCompare
    "restoreFromBackup:plan, then no" "restoreFromBackup:yes"
    "restoreFromBackup:cancelled part-way" "restoreFromBackup:refused: no backup"
    bringInLineWithFolder "aFileOfTheFolderThatCannotBeUsedStopsIt:LF line endings"
    engineeringModeGovernsTheTestersOwnFiles testerPulledOutPartWay aKvlThatStopsAnsweringPartWay
    anotherKvlInItsPlacePartWay aSendTheKvlDidNotKeepIsSaidInTheWindowsWords
    testerGoneOrReplacedWhileThePlanIsOpen eachItemInTheRealWindow
)
# The doctor's portable checks under Wine, with the tests' git: the settings, the folders, the
# history's identity, name and remote, a secret in its URL and a remote that never answers. The
# others are Linux's: a service's /tmp and /var/tmp (systemd's own), a folder's mode, root asking
# the remote as the station's user (setpriv), the udev rule and the tester's node, systemd.
set(KVL_WINDOWS_CASES_tst_stationdoctor
    "settingsAndFolders:nothing set" "settingsAndFolders:quoted, kept" "settingsAndFolders:missing"
    "settingsAndFolders:history inside backups"
    "settingsAndFolders:history inside backups, in another case"
    "settingsAndFolders:history not made"
    "settingsAndFolders:history no work tree" "settingsAndFolders:reference"
    settingsFileMissing historyIdentityAndRemote
)
# Root plays an unprivileged user with setpriv, and Windows has no root.
set(KVL_WINDOWS_CASES_tst_safesave readOnlyFileIsRefused)
# Wine 8 makes no symbolic links (CreateSymbolicLinkW says done and makes none), and no special
# file on Windows can bear the manifest's own name (a pipe is NUL there, see TestAccess).
set(KVL_WINDOWS_CASES_tst_manifest
    refused writtenIsRead "folderFilesAreRegularFilesOnly:good"
    "folderFilesAreRegularFilesOnly:file changed" "folderFilesAreRegularFilesOnly:file is a pipe"
    "folderFilesAreRegularFilesOnly:file too large" "folderFilesAreRegularFilesOnly:file missing"
)
# The symbolic link's row waits for Wine's links, as above.
set(KVL_WINDOWS_CASES_tst_testerlink
    listingReadSendAndDeleteOnTheWire errorsAreReturned unansweredDeleteIsReadBack
    secondHolderIsRefused "lockThatCannotBeTakenIsAnError:folder missing"
    "lockThatCannotBeTakenIsAnError:folder is a file"
    "lockThatCannotBeTakenIsAnError:a folder in its place"
    "lockThatCannotBeTakenIsAnError:a named pipe in its place"
    "lockThatCannotBeTakenIsAnError:no lock file named"
    "lockThatCannotBeTakenIsAnError:device node gone" exchangesAreLogged
)
# Windows has no limit on a file's size to make a write fail half way, keeps its named pipes out
# of folders, has no mode bits or owner ids, and no root to play another user.
set(KVL_WINDOWS_CASES_tst_pcfiles
    openChecks openUnchecksTheKindButtons openMissingCancelledOrUnopenable defaultSaveNames
    saveOverwriteAsksFirst saveFailuresKeepTheOldFile saveErrorsSayWhatTheSystemSaid
    saveKeepsASecondName sendRefusals sendWritesOneReport sendProductOrKeyListsAgain
    bannerAtEachReportAndBox sendButtonFollowsTheKind roundTripIsByteIdentical
)
# The bus over loopback TCP, with the test's devices made by hand on it (tests/support/RawBus).
# Linux's: a socket address's length limit (Windows' bus has none); a simulator asked to stop
# (a console event, which Wine delivers only to a program a terminal backs); a watched bus folder
# removed and made again (Windows holds a watched folder: its removal waits for the watch, and
# under Wine the folder stays).
set(KVL_WINDOWS_CASES_tst_simbus
    listsDevicesFromTheirHellos devicesAppearByRenameAndGoByUnlink writeReadRoundTrip
    keepsNewest64UnreadReports brokenDevices deviceClosingHeldConnectionIsGone
    realSimulatorKilled eachDeviceIsGreetedOnce "unusableBusFolderIsSaidOnce:a file"
    "unusableBusFolderIsSaidOnce:missing, and not made" "unusableBusFolderIsSaidOnce:cannot be made"
)

# Linux by nature, never on Windows: the kernel path (uhid, hidraw, udev in a
# VM), the Debian packages and their check (packaging/, package_check), the
# station's systemd service.
#   tests/kernel, packaging/, package_check: left out in CMakeLists.txt and tests/.

# The programs' version resources (buildinfo/version.rc.in).
enable_language(RC)

set(KVL_HIDAPI_DIR "" CACHE PATH
    "hidapi's Windows backend, built by scripts/windows.sh: include/hidapi.h and lib/libhidapi.a")
if(NOT EXISTS "${KVL_HIDAPI_DIR}/include/hidapi.h" OR NOT EXISTS "${KVL_HIDAPI_DIR}/lib/libhidapi.a")
    message(FATAL_ERROR "KVL_HIDAPI_DIR must name hidapi's Windows backend (scripts/windows.sh builds it)")
endif()
add_library(kvl_hidapi_windows STATIC IMPORTED)
set_target_properties(kvl_hidapi_windows PROPERTIES
    IMPORTED_LOCATION "${KVL_HIDAPI_DIR}/lib/libhidapi.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KVL_HIDAPI_DIR}/include")
set(KVL_HID_SYSTEM_LIBS kvl_hidapi_windows)

# The mingw runtime the programs need beside them, found where the compiler keeps it.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "The compiler has no ${dll}")
    endif()
    list(APPEND KVL_MINGW_RUNTIME "${path}")
endforeach()

# ctest runs every Windows program under Wine, in a prefix of this build's own.
find_program(KVL_WINE wine REQUIRED)
find_program(KVL_WINESERVER wineserver PATHS /usr/lib/wine REQUIRED)
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(KVL_QT_BIN_DIR "${qt_core_dll}" DIRECTORY)
# The git the history's tests run (scripts/windows-git.sh builds it): on the tests' PATH
# only, through WINEPATH; the MSI ships none.
set(KVL_GIT_DIR "" CACHE PATH "A git for Windows for the tests, built by scripts/windows-git.sh: bin/git.exe")
if(NOT EXISTS "${KVL_GIT_DIR}/bin/git.exe")
    message(FATAL_ERROR "KVL_GIT_DIR must name a git for Windows (scripts/windows-git.sh builds it)")
endif()
set(winepath "")
foreach(dir ${KVL_QT_BIN_DIR} ${KVL_MINGW_RUNTIME} ${KVL_GIT_DIR}/bin)
    if(NOT IS_DIRECTORY "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endif()
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND winepath "${dir}")
endforeach()
list(REMOVE_DUPLICATES winepath)
string(JOIN ";" KVL_WINEPATH ${winepath})
set(KVL_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
# Before the first test: the prefix and the one server, started on their own so
# that no test's output pipe stays held by Wine's own processes.
add_test(NAME wine_session COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --start)
set_tests_properties(wine_session PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

# After every target is known: pending programs and tests out of the build (they
# stay targets, to try by name). Their tests are disabled where they are added
# (tests/CMakeLists.txt, bench/).
function(kvl_windows_leave_out)
    foreach(target IN LISTS KVL_WINDOWS_PENDING_TARGETS)
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        endif()
    endforeach()
endfunction()
