// The character tables: the upper-case rule, the ANSI and OEM collating tables, and conversion
// between the ANSI code page (Windows-1252) and the OEM code page (850).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rt {

using ByteTable = std::array<uint8_t, 256>;

// Upper-case rule: by default a to z fold to A to Z and every other byte stays.
uint8_t ToUpper(uint8_t c);
void ToUpper(uint8_t* data, std::size_t length);

// True for the bytes the character table marks as upper-case letters (by default A to Z).
bool IsUpperLetter(uint8_t c);

// Collating tables: the byte a character sorts as. By default both are the identity.
uint8_t AnsiCollate(uint8_t c);
uint8_t OemCollate(uint8_t c);

// ANSI to OEM and back: mutually inverse, so no text is lost on a round trip.
uint8_t AnsiToOem(uint8_t c);
uint8_t OemToAnsi(uint8_t c);
void AnsiToOem(uint8_t* data, std::size_t length);
void OemToAnsi(uint8_t* data, std::size_t length);
std::string AnsiToOem(std::string text);
std::string OemToAnsi(std::string text);

// Locale settings. The upper-case rule and the upper-case letters are set independently.
void SetUpperCaseRule(const ByteTable& upper);
void SetUpperCaseLetters(const std::array<bool, 256>& letters);
void SetAnsiCollation(const ByteTable& table);
void SetOemCollation(const ByteTable& table);

// Restores the default settings (the OEM collating table again a copy of the ANSI one).
void ResetCharacterTables();

// The Unicode code points of bytes 0x80 to 0xFF of the two code pages; 0 marks a byte that the
// code page leaves unassigned.
const std::array<uint16_t, 128>& Windows1252UpperHalf();
const std::array<uint16_t, 128>& CodePage850UpperHalf();

}  // namespace rt
