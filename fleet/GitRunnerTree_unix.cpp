#include "fleet/GitRunnerTree.h"

#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

struct GitRunnerTree::Data
{
};

GitRunnerTree::GitRunnerTree(QProcess &process) : m_process(process)
{
    // A process group of its own, led by git: one signal reaches every process git starts.
    m_process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::umask(077);
    });
}

GitRunnerTree::~GitRunnerTree() = default;

void GitRunnerTree::started() {}

void GitRunnerTree::end()
{
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_process.kill();
}
