/*
 * Tests how the local address is chosen. AddressMatches compares a pattern and a candidate part by
 * part as bit subsets, ChooseLocalAddress takes the first host address that the pattern matches,
 * and OrderHostAddresses builds that host list from the interfaces. The last test reads the real
 * machine's own addresses.
 */
#include "xap/LocalAddress.h"

#include <gtest/gtest.h>

#include "xap/HostAddresses.h"

namespace vok {
namespace {

struct MatchCase {
  const char* pattern;
  const char* candidate;
  bool matches;
};

TEST(AddressMatches, IsABitSubsetTestOverFourParts) {
  // Each candidate part must have no bit outside the pattern's part: 4 (100) fits in 5 (101), but
  // 6 (110) does not; a pattern that is not four parts matches nothing.
  const MatchCase cases[] = {
      {"255.255.255.255", "10.0.0.5", true},
      {"255.255.255.255", "127.0.0.1", true},
      {"192.168.1.255", "192.168.1.7", true},
      {"192.168.1.255", "10.0.0.5", false},
      {"192.168.1.5", "192.168.1.4", true},  // a subset, not an equality
      {"192.168.1.5", "192.168.1.6", false},
      {"192.168.1.0", "192.168.1.7", false},
      {"192.168.1.0", "192.168.1.0", true},
      {"Default", "10.0.0.5", false},
      {"", "10.0.0.5", false},
      {"255.255.255", "10.0.0.5", false},
      {"255.255.255.255.255", "10.0.0.5", false},
      {"255.255.255.255", "10.0.0", false},
      {"192.168.x.255", "192.168.0.7", true},  // no leading number counts as 0
      {"192.168.x.255", "192.168.1.7", false},
      {"192.168.1abc.255", "192.168.1.7", true},
  };
  for (const MatchCase& test : cases) {
    SCOPED_TRACE(std::string(test.pattern) + " / " + test.candidate);
    EXPECT_EQ(AddressMatches(test.pattern, test.candidate), test.matches);
  }
}

TEST(ChooseLocalAddress, TakesTheFirstMatchElseTheFirstAddress) {
  std::vector<std::string> host = {"10.0.0.5", "192.168.1.7", "127.0.0.1"};
  // Default matches none of them, so the first address is taken.
  EXPECT_EQ(ChooseLocalAddress("Default", host), "10.0.0.5");
  EXPECT_EQ(ChooseLocalAddress("192.168.1.255", host), "192.168.1.7");
  EXPECT_EQ(ChooseLocalAddress("127.0.0.1", host), "127.0.0.1");
  // 10 (00001010) has no bit outside 127 (01111111), and 0 and 5 fit in 255, so the first address
  // already matches.
  EXPECT_EQ(ChooseLocalAddress("127.255.255.255", host), "10.0.0.5") << "10 is a bit subset of 127";
  EXPECT_EQ(ChooseLocalAddress("172.16.0.255", host), "10.0.0.5");
  EXPECT_EQ(ChooseLocalAddress("Default", {}), "");
}

TEST(OrderHostAddresses, KeepsInterfaceOrderWithLoopbackLastAndSkipsInterfacesThatAreDown) {
  // Each entry is up, loopback, then its addresses. Up interfaces keep their order, and loopback
  // addresses, by flag or by 127/8, move to the end in the order they are met.
  const std::vector<HostInterface> interfaces = {
      {true, true, {"127.0.0.1"}},
      {true, false, {"192.168.1.5", "127.0.1.1"}},  // a 127/8 address counts as loopback
      {false, false, {"10.0.0.2"}},                 // down
      {true, false, {}},
      {true, false, {"172.17.0.1"}},
  };
  EXPECT_EQ(OrderHostAddresses(interfaces),
            (std::vector<std::string>{"192.168.1.5", "172.17.0.1", "127.0.0.1", "127.0.1.1"}));
  EXPECT_TRUE(OrderHostAddresses({}).empty());
}

TEST(ReadHostAddresses, ListsIpv4WithLoopbackLast) {
  std::optional<std::vector<std::string>> addresses = ReadHostAddresses();
  ASSERT_TRUE(addresses.has_value());
  ASSERT_FALSE(addresses->empty()) << "loopback is always up where the tests run";
  bool seenLoopback = false;
  for (const std::string& address : *addresses) {
    SCOPED_TRACE(address);
    EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3) << "IPv4 only";
    // A loopback address is any that starts with "127."; once one is seen, every later one must be
    // loopback too.
    bool loopback = address.rfind("127.", 0) == 0;
    EXPECT_FALSE(seenLoopback && !loopback) << "a non-loopback address after loopback";
    seenLoopback = seenLoopback || loopback;
  }
  EXPECT_TRUE(seenLoopback);
}

}  // namespace
}  // namespace vok
