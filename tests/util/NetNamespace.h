// A host name that is not a numeric address goes to the machine's resolver, which is
// off loopback. A case that looks one up runs only inside a network namespace of its
// own with nothing but loopback (quorin_test(... NETNS) starts its program, and Wine's
// server, inside one); it asks this first and refuses to run anywhere else.
#pragma once
#include <winsock2.h>
#include <iphlpapi.h>
#include <windows.h>

#include <string>
#include <vector>

// The network interfaces this program sees beside loopback ("" inside a namespace
// that holds loopback alone), or why they could not be listed.
inline std::string InterfacesBesideLoopback() {
    ULONG size = 16 * 1024;
    std::vector<char> buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
        buf.resize(size);
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    if (rc == ERROR_NO_DATA) return {};
    if (rc != NO_ERROR) return "(the interfaces could not be listed: error " + std::to_string(rc) + ")";
    std::string others;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        if (!others.empty()) others += ", ";
        char name[256] = "?";
        if (a->FriendlyName) WideCharToMultiByte(CP_UTF8, 0, a->FriendlyName, -1, name, sizeof name, nullptr, nullptr);
        others += name;
        if (a->OperStatus == IfOperStatusUp) others += " (up)";
    }
    return others;
}

// The message a case gives when it finds itself outside such a namespace.
inline std::string NotInPrivateNetwork(const std::string& others) {
    return "this case looks up a host name, which would reach the machine's resolver off loopback; it runs only "
           "inside a network namespace of its own with loopback alone (ctest starts it in one), but this program "
           "also sees: " +
           others;
}
