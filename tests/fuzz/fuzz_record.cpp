// A history's records, trees and sightings come from other stations, through a fetch.
#include "tests/fuzz/FuzzCheck.h"

#include "files/SerialFolderName.h"
#include "fleet/HistoryRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // A record is refused with words, or names a tester folder that its serial number gives.
    const HistoryRecord record = HistoryRecord::parse(bytes);
    if (record.problem.isEmpty()) {
        FUZZ_CHECK(!record.folder.isEmpty() && !record.serialNumber.isEmpty());
        FUZZ_CHECK(serialFolderName(record.serialNumber) == record.folder);
        FUZZ_CHECK(!record.folder.contains(QLatin1Char('/')));
        FUZZ_CHECK(record.time.isValid());
        FUZZ_CHECK(record.model.size() <= 200 && record.what.size() <= 1000);
        // What a station writes, it reads back the same.
        const HistoryRecord again = HistoryRecord::parse(
            "tree 0\nauthor a <a> " + QByteArray::number(record.time.toSecsSinceEpoch()) +
            " +0000\n\n" +
            HistoryRecord::message(
                historyPrintable(record.serialNumber) + QStringLiteral(": ") + record.what,
                record.folder, record.serialNumber, record.model, "s", record.differences));
        FUZZ_CHECK(again.problem.isEmpty() && again.folder == record.folder &&
                   again.time == record.time && again.differences == record.differences);
        FUZZ_CHECK(record.differences.size() <= 1000);
        for (const HistoryDifference &difference : record.differences)
            FUZZ_CHECK(!difference.verb.isEmpty() && difference.name.size() <= 200);
    } else {
        FUZZ_CHECK(record.folder.isEmpty());
    }

    // A tree's entries each have a whole id and a mode git could have written.
    if (const auto entries = parseHistoryTree(bytes)) {
        FUZZ_CHECK(entries->isEmpty() == bytes.isEmpty());
        for (const HistoryTreeEntry &entry : *entries) {
            FUZZ_CHECK(entry.object.size() == 40);
            FUZZ_CHECK(entry.mode.size() >= 5 && entry.mode.size() <= 6);
            FUZZ_CHECK(!entry.name.isEmpty() && !entry.name.contains(QLatin1Char('/')));
        }
    }

    // A sighting, under the name a record gave or a name no encoding makes.
    for (const QString &name : {QStringLiteral("KV-1"), QStringLiteral("a/b")}) {
        if (const auto seen = HistorySightingText::parse(name, bytes)) {
            FUZZ_CHECK(name == QLatin1String("KV-1") && seen->serialNumber == name);
            FUZZ_CHECK(seen->time.isValid() && seen->model.size() <= 200);
            FUZZ_CHECK(seen->days.size() <= HistorySightingText::MaxDays);
            for (qsizetype i = 1; i < seen->days.size(); ++i)
                FUZZ_CHECK(seen->days.at(i - 1) < seen->days.at(i));
        }
    }
    return 0;
}
