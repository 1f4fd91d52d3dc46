#include "hid/HidapiPlatform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <vector>

#include <windows.h>

#include <cfgmgr32.h>
// The class's GUID is defined here, not only declared.
#include <initguid.h>

#include <hidclass.h>
// C declarations without C++ guards; hidsdi.h brings hidusage.h and hidpi.h in their order.
extern "C" {
#include <hidsdi.h>
}

namespace {

// Opens the device's interface to ask about it: no access is needed for that, so another
// program that holds it is no hindrance.
HANDLE openForQuestions(const QString &path, DWORD access)
{
    return ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

HidOpenError openErrorOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        return HidOpenError::Gone;
    case ERROR_ACCESS_DENIED:
        return HidOpenError::PermissionDenied;
    case ERROR_SHARING_VIOLATION: // another program opened it for itself alone
        return HidOpenError::InUse;
    default:
        return HidOpenError::Other;
    }
}

// Why `path` did not open, from the open's error: a folder opens as access denied, and it is no
// device at all, as on Linux.
HidOpenError notOpened(const QString &path, DWORD error)
{
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()));
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HidOpenError::Other;
    return openErrorOf(error);
}

// True when any input report of the device carries a report ID of its own.
bool usesReportIds(PHIDP_PREPARSED_DATA data, const HIDP_CAPS &caps)
{
    USHORT count = caps.NumberInputValueCaps;
    std::vector<HIDP_VALUE_CAPS> values(count);
    if (count &&
        HidP_GetValueCaps(HidP_Input, values.data(), &count, data) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < count; ++i) {
            if (values[i].ReportID != 0)
                return true;
        }
    }
    count = caps.NumberInputButtonCaps;
    std::vector<HIDP_BUTTON_CAPS> buttons(count);
    if (count &&
        HidP_GetButtonCaps(HidP_Input, buttons.data(), &count, data) == HIDP_STATUS_SUCCESS) {
        for (USHORT i = 0; i < count; ++i) {
            if (buttons[i].ReportID != 0)
                return true;
        }
    }
    return false;
}

using RegisterNotification = CONFIGRET(WINAPI *)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                                 PHCMNOTIFICATION);
using UnregisterNotification = CONFIGRET(WINAPI *)(HCMNOTIFICATION);

} // namespace

// Device-change notices for the HID interface class, from the configuration manager. They come
// on a thread of the system's and are handed to the backend's thread.
struct HidapiPlatform::Watch
{
    ~Watch()
    {
        if (notification && unregister)
            unregister(notification); // waits for a notice under way
    }
    static DWORD CALLBACK notice(HCMNOTIFICATION, PVOID self, CM_NOTIFY_ACTION action,
                                 PCM_NOTIFY_EVENT_DATA, DWORD)
    {
        auto *watch = static_cast<Watch *>(self);
        if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL ||
            action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
            QMetaObject::invokeMethod(watch->context.data(), watch->changed, Qt::QueuedConnection);
        return ERROR_SUCCESS;
    }

    QPointer<QObject> context;
    std::function<void()> changed;
    HCMNOTIFICATION notification = nullptr;
    UnregisterNotification unregister = nullptr;
};

HidapiPlatform::HidapiPlatform() = default;

HidapiPlatform::~HidapiPlatform()
{
    stopWatching();
}

std::optional<HidapiPlatform::Description> HidapiPlatform::describe(const QString &path,
                                                                    HidOpenError *whyNot)
{
    // The class driver has parsed the report descriptor already; its lengths count byte 0,
    // the report ID, as HidCaps does.
    const HANDLE device = openForQuestions(path, 0);
    if (device == INVALID_HANDLE_VALUE) {
        *whyNot = notOpened(path, ::GetLastError());
        return std::nullopt;
    }
    std::optional<Description> description;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (HidD_GetPreparsedData(device, &data)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS)
            description = Description{{caps.InputReportByteLength, caps.OutputReportByteLength},
                                      usesReportIds(data, caps)};
        HidD_FreePreparsedData(data);
    }
    ::CloseHandle(device);
    if (!description)
        *whyNot = HidOpenError::Other;
    return description;
}

QString HidapiPlatform::instanceOf(const QString &)
{
    // The interface path names the device and its port: a tester plugged in again into the same
    // port comes back under the same path, and nothing the system keeps tells the two apart.
    return QString();
}

HidOpenError HidapiPlatform::classifyOpenFailure(const QString &path, int)
{
    // hidapi keeps the system's error to itself: the open is made again, to hear it.
    const HANDLE device = openForQuestions(path, GENERIC_READ | GENERIC_WRITE);
    if (device == INVALID_HANDLE_VALUE)
        return notOpened(path, ::GetLastError());
    ::CloseHandle(device);
    return HidOpenError::Other;
}

HidLockName HidapiPlatform::lockName(const QString &path)
{
    // A device's interface cannot be locked: a file named after it in the folder every user of
    // the machine shares, so every program that may open the tester sees the same lock.
    QString shared = qEnvironmentVariable("ProgramData");
    if (shared.isEmpty())
        shared = QDir::tempPath();
    const QString folder =
        QDir::fromNativeSeparators(shared) + QStringLiteral("/KVL USB Utility/locks");
    QDir().mkpath(folder);
    const QByteArray name =
        QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return {folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".lock"),
            HidLockName::Kind::LockFile};
}

bool HidapiPlatform::startWatching(QObject *context, std::function<void()> changed)
{
    // Looked up, not linked: a system without it (Wine) is watched by polling instead.
    const HMODULE manager = ::GetModuleHandleW(L"cfgmgr32.dll")
                                ? ::GetModuleHandleW(L"cfgmgr32.dll")
                                : ::LoadLibraryW(L"cfgmgr32.dll");
    if (!manager)
        return false;
    const auto registerNotification = reinterpret_cast<RegisterNotification>(
        reinterpret_cast<void *>(::GetProcAddress(manager, "CM_Register_Notification")));
    const auto unregisterNotification = reinterpret_cast<UnregisterNotification>(
        reinterpret_cast<void *>(::GetProcAddress(manager, "CM_Unregister_Notification")));
    if (!registerNotification || !unregisterNotification)
        return false;
    auto watch = std::make_unique<Watch>();
    watch->context = context;
    watch->changed = std::move(changed);
    watch->unregister = unregisterNotification;
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = GUID_DEVINTERFACE_HID;
    if (registerNotification(&filter, watch.get(), &Watch::notice, &watch->notification) !=
        CR_SUCCESS) {
        watch->notification = nullptr;
        return false;
    }
    m_watch = std::move(watch);
    return true;
}

void HidapiPlatform::stopWatching()
{
    m_watch.reset();
}
