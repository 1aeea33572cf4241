// SPDX-License-Identifier: Apache-2.0
#include "printd/network_info.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>

namespace printd {

// Reads the machine's name and its main network interface from the system, giving "localhost" when
// the name cannot be had and empty members when no interface is found. The name's buffer starts
// zeroed and its last byte is withheld from gethostname, so even a cut-off name is terminated.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

nlohmann::ordered_json MainInterface() {
  std::string name, ip4, ip6;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // ifa_addr may be null for an interface without an address.
      if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
      // Once an IPv4 address has picked the interface, entries of others are passed over, so both
      // addresses belong to the same one.
      if (!name.empty() && name != a->ifa_name) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET && ip4.empty()) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                    sizeof text);
        ip4 = text;
        name = a->ifa_name;
      } else if (a->ifa_addr->sa_family == AF_INET6 && ip6.empty() && !name.empty()) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                    sizeof text);
        ip6 = text;
      }
    }
    ::freeifaddrs(list);
  }
  std::string mac;
  if (!name.empty() && name.find('/') == std::string::npos) {
    std::ifstream("/sys/class/net/" + name + "/address") >> mac;
  }
  // Colons are dropped and letters raised: "00:1a:2b" becomes "001A2B".
  std::string mac_plain;
  for (char c : mac) {
    if (c != ':') mac_plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  nlohmann::ordered_json device;
  device["name"] = name;
  device["ip"] = ip4.empty() ? ip6 : ip4;
  device["ip4"] =
      ip4.empty() ? nlohmann::ordered_json::array() : nlohmann::ordered_json::array({ip4});
  device["ip6"] =
      ip6.empty() ? nlohmann::ordered_json::array() : nlohmann::ordered_json::array({ip6});
  device["mac"] = mac_plain;
  device["primary"] = true;
  device["up"] = !name.empty();
  device["hostname"] = HostName();
  return device;
}

}  // namespace printd
