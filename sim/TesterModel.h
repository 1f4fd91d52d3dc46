#pragma once

#include "sim/TesterWire.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What a KVL tester does with the reports it receives: it answers requests for its stored
// files and stores the files the utility writes. Pure logic without I/O, so the simulator
// program and the tests can both drive it.
class TesterModel
{
public:
    struct Settings
    {
        quint16 inputLength = 4097;
        quint16 outputLength = 4097;
        int slotCount = 10; // kept within 0..255, what the slot-count byte carries
    };

    // Starts with the built-in sample files: four products, in slots 0, 1, 2 and 4. A sample too
    // long to be sent whole in one input report is left out.
    // (Two constructors rather than a default argument: GCC cannot use the nested struct's
    // member initializers for a default argument inside this class.)
    TesterModel();
    explicit TesterModel(const Settings &settings);

    const Settings &settings() const { return m_settings; }

    // Files exactly as stored: 8-bit text, lines ending in CR LF.
    QByteArray keyFile, calibrationFile, diagnosticFile, languageFile, normalizationFile;
    QList<QByteArray> productSlots; // one entry per slot; empty = free slot

    // One output report in, the input reports the tester sends back (zero or one).
    QList<QByteArray> handleOutputReport(const QByteArray &report);

    // The raw slot-count byte sent in reply to request 21 (defaults to the slot count).
    std::optional<quint8> slotCountByteOverride;

    // Receives one short line per handled report; the simulator prints them on stderr.
    std::function<void(const QString &line)> logger;
    // Receives every output report exactly as it arrived, before it is handled.
    std::function<void(const QByteArray &report)> reportObserver;

    // The longest file the tester can send whole when its text starts at byte `textStart`:
    // the utility decodes only bytes before inputLength - textStart, and a NUL ends the text.
    int maxTextLength(int textStart) const;

    // The product name a request-18 reply carries: the third line of the product file.
    static QByteArray productName(const QByteArray &productFile);

private:
    QByteArray textReply(int textStart, const QByteArray &text) const;
    QByteArray handleRequest(quint8 code, quint8 argument);
    void handleWrite(quint8 code, const QByteArray &report);
    void log(const QString &line) const;

    Settings m_settings;
};
