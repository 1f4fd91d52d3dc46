#include "fleet/GitRunnerTree.h"

#include <QProcess>

#include <windows.h>

// A job object holds git and every process it starts; ending the job ends them all.
struct GitRunnerTree::Data
{
    HANDLE job = nullptr;
};

GitRunnerTree::GitRunnerTree(QProcess &process)
    : m_process(process), m_data(std::make_unique<Data>())
{
    m_data->job = ::CreateJobObjectW(nullptr, nullptr);
    if (m_data->job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        // Should this program end first, the job's processes end with its last handle.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(m_data->job, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
    }
}

GitRunnerTree::~GitRunnerTree()
{
    if (m_data->job)
        ::CloseHandle(m_data->job);
}

void GitRunnerTree::started()
{
    if (!m_data->job)
        return;
    const HANDLE process =
        ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(m_process.processId()));
    if (process) {
        ::AssignProcessToJobObject(m_data->job, process);
        ::CloseHandle(process);
    }
}

void GitRunnerTree::end()
{
    if (m_data->job)
        ::TerminateJobObject(m_data->job, 1);
    m_process.kill();
}
