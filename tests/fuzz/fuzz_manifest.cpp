// A backup's manifest.json is whatever lies in the folder a user names.
#include "tests/fuzz/FuzzCheck.h"

#include "fleet/Manifest.h"

#include <QJsonDocument>
#include <QSet>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto manifest = Manifest::fromJson(json);
    // Refused with words, or taken.
    FUZZ_CHECK(manifest.ok() == manifest.failure().describe().isEmpty());
    if (!manifest)
        return 0;

    // A manifest that is taken keeps every promise a restore relies on.
    FUZZ_CHECK(!manifest->files.isEmpty());
    QSet<QString> names;
    QSet<QByteArray> hashes;
    QSet<int> usedSlotNumbers;
    QSet<int> kinds;
    for (const Manifest::Entry &entry : manifest->files) {
        FUZZ_CHECK(!entry.file.isEmpty() && !entry.file.contains(QLatin1Char('/')));
        FUZZ_CHECK(entry.file != QLatin1String("..") && entry.file != QLatin1String("."));
        FUZZ_CHECK(!names.contains(entry.file.toLower()));
        names.insert(entry.file.toLower());
        FUZZ_CHECK(entry.sha256.size() == 64 && !hashes.contains(entry.sha256));
        hashes.insert(entry.sha256);
        if (entry.kind == FileKind::Product) {
            FUZZ_CHECK(entry.slot >= 1 && entry.slot <= 255 &&
                       !usedSlotNumbers.contains(entry.slot));
            usedSlotNumbers.insert(entry.slot);
        } else {
            FUZZ_CHECK(!kinds.contains(int(entry.kind)));
            kinds.insert(int(entry.kind));
        }
    }
    // What it writes, it reads back the same.
    const auto reread = Manifest::fromJson(QJsonDocument(manifest->toJson()).toJson());
    FUZZ_CHECK(reread && reread->files.size() == manifest->files.size());
    return 0;
}
