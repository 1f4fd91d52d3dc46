#pragma once

#include "tester/DeviceAccess.h"
#include "tester/HoldResult.h"
#include "tester/TesterLink.h"

#include <QString>

#include <optional>
#include <utility>

// Why something the tester layer was asked to do did not happen: what failed,
// and its detail. Every operation of the layer that can fail reports it so,
// and describe() is the one place that words it.
struct Failure
{
    enum class What {
        None,
        Hold,        // the tester could not be held: `hold`; `detail` the path or the lock
        Exchange,    // an exchange with the held tester failed: `link`
        Folder,      // a folder, a file of it or a backup cannot be read or used
        History,     // a history repository, or git under it
        EmptySlot,   // a used slot did not read as a product file
        OtherTester, // a backup of another tester
        NoRoom,      // too few free slots
        TooLarge,    // a file larger than the tester holds and gives back
        Declined,    // the one asked said no
        Stopped,     // stopped part-way: a failed exchange (`link`) or a cancel
        NotInLine,   // all ran, and the tester still differs from the folder
    };
    What what = What::None;
    QString detail;
    TesterLink::Error link = TesterLink::Error::None;
    HoldResult hold = HoldResult::Held;
    bool cancelled = false;      // Stopped: by the cancel check
    bool duringReadBack = false; // Stopped: while reading back what the tester holds
    // NoPermission: why this user may not open the device, gathered when the hold was refused.
    std::optional<DeviceAccessFacts> access;

    bool failed() const { return what != What::None; }
    // The detail, or for a hold and an exchange the words of its result; empty when
    // nothing failed. Reads nothing: every fact it words is in the failure.
    QString describe() const;

    static Failure of(What what, const QString &detail);
    // No failure for Error::None.
    static Failure of(TesterLink::Error error);
    // No failure for Held. `detail` is the device's path for NoSuchDevice and
    // NoPermission, and the lock file and reason for LockFailed.
    static Failure of(HoldResult result, const QString &detail = QString());
    // NoPermission, with the facts gathered when the hold was refused.
    static Failure denied(const DeviceAccessFacts &facts);
};

// A value, or the failure that kept it from being made.
template <typename T> class Outcome
{
public:
    Outcome(T value) : m_value(std::move(value)) {}
    Outcome(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &operator*() const & { return *m_value; }
    T &operator*() & { return *m_value; }
    T &&operator*() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }
    const Failure &failure() const { return m_failure; }

private:
    std::optional<T> m_value;
    Failure m_failure;
};
