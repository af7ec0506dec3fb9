// FieldDescriptor: one field of a table as the engine works with it (type, place in the record
// buffer, size, name, text attributes), and the field type codes.
#pragma once

#include <cstdint>
#include <string>

namespace tps {

// Field type codes of a table definition.
namespace field_type {
inline constexpr std::uint8_t kByte = 0x01;
inline constexpr std::uint8_t kShort = 0x02;
inline constexpr std::uint8_t kUShort = 0x03;
inline constexpr std::uint8_t kDate = 0x04;
inline constexpr std::uint8_t kTime = 0x05;
inline constexpr std::uint8_t kLong = 0x06;
inline constexpr std::uint8_t kULong = 0x07;
inline constexpr std::uint8_t kSReal = 0x08;
inline constexpr std::uint8_t kReal = 0x09;
inline constexpr std::uint8_t kDecimal = 0x0A;
inline constexpr std::uint8_t kPDecimal = 0x0B;
inline constexpr std::uint8_t kBasicSingle = 0x0D;  // 4-byte BASIC float
inline constexpr std::uint8_t kBasicDouble = 0x0E;  // 8-byte BASIC float
inline constexpr std::uint8_t kString = 0x12;
inline constexpr std::uint8_t kCString = 0x13;
inline constexpr std::uint8_t kPString = 0x14;
inline constexpr std::uint8_t kGroup = 0x16;
}  // namespace field_type

// One field, group members included, in declaration order. Plain data: filled when a
// declaration is expanded and compared with a stored table definition.
struct FieldDescriptor {
    std::uint8_t type = 0;           // a field_type code
    std::uint32_t offset = 0;        // absolute offset in the record buffer
    std::string name;                // stored name, trailing blanks dropped
    std::uint32_t elementCount = 1;  // product of the dimensions, 1 without dimensions
    std::uint32_t totalSize = 0;     // element size times element count, in bytes
    bool overlay = false;            // lies over storage that an earlier field holds
    std::uint32_t fieldNumber = 0;   // position in the field list, from 0
    std::uint8_t decimalPlaces = 0;  // DECIMAL only
    std::uint8_t decimalSize = 0;    // DECIMAL only: size in bytes
    std::uint32_t textSize = 0;      // STRING, CSTRING, PSTRING only
    std::string picture;             // STRING, CSTRING, PSTRING only
};

}  // namespace tps
