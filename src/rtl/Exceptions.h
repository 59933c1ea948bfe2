// The exception tree the framework and every component raise.
#pragma once
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string msg) : Message(std::move(msg)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    // Name of the most-derived class, for logs and tests.
    virtual const char* ClassName() const noexcept { return "Exception"; }
    std::string Message;
};

#define QUORIN_EXCEPTION(Name, Base)                                      \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const noexcept override { return #Name; } \
    }

QUORIN_EXCEPTION(EAbort, Exception);  // silent exception: no message box
QUORIN_EXCEPTION(EConvertError, Exception);
QUORIN_EXCEPTION(EInOutError, Exception);
QUORIN_EXCEPTION(EStreamError, Exception);
QUORIN_EXCEPTION(EFCreateError, EStreamError);
QUORIN_EXCEPTION(EFOpenError, EStreamError);
QUORIN_EXCEPTION(EReadError, EStreamError);
QUORIN_EXCEPTION(EWriteError, EStreamError);
QUORIN_EXCEPTION(EInvalidOperation, Exception);
QUORIN_EXCEPTION(EOutOfMemory, Exception);
QUORIN_EXCEPTION(ERangeError, Exception);
QUORIN_EXCEPTION(EListError, Exception);
QUORIN_EXCEPTION(EStringListError, Exception);
QUORIN_EXCEPTION(EComponentError, Exception);
QUORIN_EXCEPTION(EOSError, Exception);  // a failed system call; see RaiseLastOSError

// Raises EAbort with no message (the "silent" exception).
[[noreturn]] void Abort();
