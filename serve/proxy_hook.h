#pragma once
// --proxy-protocol: the listener's hook that reads the PROXY header a trusted balancer sends
// before the visitor's bytes, so that the visitor's own address reaches the log, the inbox
// and the limits per address. With it on, every connection must come from a trusted balancer
// with a header: anyone else could claim any address.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/address_range.h"
#include "serve/listener.h"

namespace serve {

// The hook for TcpListener::set_hook. A connection from outside `trusted`, with a header
// that is not valid, or without a whole header within `time_limit` is closed, with a line to
// `log`. A balancer's own connection (a health check: LOCAL, UNKNOWN) gets kHealthReply and
// is closed, without a line in the log: it carries no visitor.
constexpr std::string_view kHealthReply = "qpack-serve ready\r\n";

ConnectionHook proxy_protocol_hook(EventLoop& loop, std::vector<AddressRange> trusted,
                                   Clock::duration time_limit, std::function<void(const std::string&)> log);

}  // namespace serve
