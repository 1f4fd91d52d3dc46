#pragma once

#include <QString>

// Colour for one stream of kvlctl's: the escape codes of a terminal around a
// text, or the text as it is when the stream gets no colour.
class Colours
{
public:
    enum class Tint {
        Good,    // same, sent, done
        Changed, // differs, replaced
        Bad,     // deleted, only on one side, a failure
        Faint,   // what is left alone
    };

    Colours() = default;
    explicit Colours(bool enabled) : m_enabled(enabled) {}

    // Whether a stream gets colour: --color=WHEN ("auto", "always", "never"), whether the
    // stream is a terminal, and the environment (NO_COLOR set and not empty, TERM dumb
    // or unset), which only "auto" heeds.
    static bool wanted(const QString &when, bool terminal);

    bool enabled() const { return m_enabled; }
    QString paint(Tint tint, const QString &text) const;

private:
    bool m_enabled = false;
};
