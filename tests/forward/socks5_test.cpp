// The pieces of the SOCKS5 exchange that need no peer: address texts, replies, error texts.

#include <gtest/gtest.h>

#include <array>

#include "base/text.hpp"
#include "forward/socks5.hpp"

namespace tav {
namespace {

std::array<std::uint8_t, 16> v6(std::initializer_list<std::uint16_t> groups) {
    std::array<std::uint8_t, 16> b{};
    std::size_t i = 0;
    for (auto g : groups) {
        b[i++] = static_cast<std::uint8_t>(g >> 8);
        b[i++] = static_cast<std::uint8_t>(g & 0xFF);
    }
    return b;
}

TEST(Socks5, Ipv6TextIsTheStandardForm) {
    struct Case {
        std::array<std::uint8_t, 16> addr;
        const char* text;
    };
    const Case cases[] = {
        {v6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        {v6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:db8::1"},
        // A single zero group is not shortened.
        {v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), "2001:db8:0:1:1:1:1:1"},
        // The longest run wins; of two equal runs, the first.
        {v6({0x2001, 0, 0, 1, 0, 0, 0, 1}), "2001:0:0:1::1"},
        {v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), "2001:db8::1:0:0:1"},
        {v6({0xFE80, 0, 0, 0, 0xABCD, 0x00EF, 0x0100, 0}), "fe80::abcd:ef:100:0"},
        {v6({1, 0, 0, 0, 0, 0, 0, 0}), "1::"},
        {v6({0, 0, 0, 0, 0, 0xFFFF, 0xC000, 0x0201}), "::ffff:192.0.2.1"},
        // Not mapped: plain groups.
        {v6({0, 0, 0, 0, 0, 0, 0xC000, 0x0201}), "::c000:201"},
    };
    for (const auto& c : cases) EXPECT_EQ(ipv6_text(c.addr), c.text);
}

TEST(Socks5, Ipv4TextIsDottedDecimal) {
    const std::array<std::uint8_t, 4> a{10, 0, 255, 7};
    EXPECT_EQ(ipv4_text(a), "10.0.255.7");
}

TEST(Socks5, RepliesCarryTheCodeAndAnEmptyIpv4Address) {
    using socks5::Reply;
    for (auto code : {Reply::Succeeded, Reply::HostUnreachable, Reply::CommandNotSupported,
                      Reply::AddressTypeNotSupported}) {
        const std::array<std::uint8_t, 10> want{
            5, static_cast<std::uint8_t>(code), 0, 1, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(socks5::reply_bytes(code), want);
    }
}

TEST(Socks5, ErrorTextsAreEnglishInBothLanguages) {
    for (auto lang : {Language::English, Language::Indonesian}) {
        set_language(lang);
        EXPECT_EQ(socks_host_not_text_error({0xFF, 0xFE}).full(), "SOCKS host name is not text");
        EXPECT_EQ(socks_address_type_error(200).full(), "SOCKS address type 200 is not supported");
    }
    set_language(Language::English);
}

}  // namespace
}  // namespace tav
