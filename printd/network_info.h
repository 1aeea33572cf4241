// SPDX-License-Identifier: Apache-2.0
// What networking.device and networking.hostname answer: the machine's name and its main network
// interface (the first one up that is not loopback), read from the machine itself. Unlike the peer
// the client was written for, the service connects nowhere to find the interface: a page names a
// host and port, and they are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace printd {

std::string HostName();
// {name, ip, ip4, ip6, mac, primary, up, hostname}: the main interface ({} members empty when the
// machine has none but loopback).
nlohmann::ordered_json MainInterface();

}  // namespace printd
