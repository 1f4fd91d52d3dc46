#pragma once

#include <QCursor>
#include <QGuiApplication>

// The wait cursor for one user operation. Nested operations (a radio button
// that reads, inside a listing) keep the cursor already set: each change of it
// is a round trip to the display server.
class BusyCursor
{
public:
    BusyCursor()
    {
        const QCursor *current = QGuiApplication::overrideCursor();
        m_set = !current || current->shape() != Qt::WaitCursor;
        if (m_set)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_set = false;
};
