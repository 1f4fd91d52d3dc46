#pragma once

#include <memory>

class QProcess;

// The git program and whatever it starts (ssh, a remote helper, hooks) as one tree of processes
// that can be ended at once: git:// has no timeout of its own, and killing git alone would leave
// its helper holding the connection. Made before the process starts, told once it has.
// Files the tree makes are the owner's alone, whatever the umask.
class GitRunnerTree
{
public:
    explicit GitRunnerTree(QProcess &process);
    ~GitRunnerTree();
    GitRunnerTree(const GitRunnerTree &) = delete;
    GitRunnerTree &operator=(const GitRunnerTree &) = delete;

    void started();
    // Ends every process of the tree; the caller then reaps git itself.
    void end();

private:
    struct Data;
    QProcess &m_process;
    std::unique_ptr<Data> m_data;
};
