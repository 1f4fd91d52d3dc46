#pragma once

#include <QString>

#include <array>

// Product names escape Greek and Cyrillic capitals as "$" plus one character.
struct ProductNameEscape
{
    const char *code;
    char16_t letter;
};

inline constexpr std::array<ProductNameEscape, 28> ProductNameEscapes{{
    {"$A", 0x0394}, {"$B", 0x0398}, {"$C", 0x039B}, {"$D", 0x039E},  {"$E", 0x03A3}, {"$F", 0x03A8},
    {"$G", 0x03A9}, {"$H", 0x0401}, {"$I", 0x042A}, {"$J", 0x0413},  {"$K", 0x0417}, {"$L", 0x0411},
    {"$M", 0x042C}, {"$N", 0x042E}, {"$O", 0x041F}, {"$P", 0x042F},  {"$Q", 0x0428}, {"$R", 0x0429},
    {"$S", 0x0426}, {"$T", 0x0419}, {"$U", 0x0414}, {"$V", 0x0416},  {"$W", 0x042D}, {"$X", 0x0427},
    {"$Y", 0x0418}, {"$Z", 0x041B}, {"$[", 0x042B}, {"$\\", 0x0424},
}};

// Shown for a "$" that starts no known escape.
inline constexpr char16_t UnknownEscapeLetter = 0x2610;

struct DecodedProductName
{
    QString name;
    bool hadEscape = false; // a "$" was seen: the list switches to its Greek character set
};

// Decodes one name line as the tester sends it (characters 0x20 to 0x7F).
DecodedProductName decodeProductName(const QString &line);
