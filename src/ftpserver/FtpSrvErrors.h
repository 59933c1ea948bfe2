// Exceptions of the FTP server core (the socket layer's own come with it).
#pragma once
#include <new>
#include <string>

#include "rtl/Exceptions.h"
#include "socket/AsyncSocketErrors.h"

QUORIN_EXCEPTION(FtpServerException, Exception);

// The reason a reply gives for an exception: its message, in words also when the
// memory ran out.
inline std::string FtpErrorText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Not enough memory";
    if (auto* x = dynamic_cast<const Exception*>(&e)) return x->Message;
    return e.what();
}
