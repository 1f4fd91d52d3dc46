#pragma once

#include <QMap>
#include <QString>

#include <optional>

// What a history reads of its repository's own files instead of starting git for it: each git
// start costs milliseconds, and a backup of a whole tester takes only some tens. Each answers
// nullopt when it cannot be sure (a setting git would take from an include, a ref store of
// another kind), and the caller asks git then.

// The repository's own settings (GIT_DIR/config) as `git config --local -l` names them:
// "section.subsection.key", section and key in lower case; the values of a key set more than
// once, one a line.
std::optional<QMap<QString, QString>> readHistoryConfig(const QString &gitDir);

// The commit a ref names, or empty when there is no such ref.
std::optional<QString> readHistoryRef(const QString &gitDir, const QString &ref);

// Whether any ref starts with `prefix` ("refs/kvl/seen/").
std::optional<bool> historyHasRefs(const QString &gitDir, const QString &prefix);
