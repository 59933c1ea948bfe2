// A time limit for each test of a program that drives windows: a test still running
// when its limit passes ends the program with a message naming the test, what it was
// waiting for and the windows it had open (a dialog nobody answers, most often),
// instead of hanging silently until CTest's limit for the whole program.
#pragma once
#include <source_location>
#include <string>

// Installs the limit for every test of this program; call once, at static
// initialisation (const bool limited = LimitEachTest(120);).
bool LimitEachTest(unsigned seconds);

// What the running test waits for now, shown when the limit strikes. The waits in
// FormsTestUtil set it; a test names its own waits with a scope of this.
class TWaitingFor {
public:
    explicit TWaitingFor(std::string what, std::source_location where = std::source_location::current());
    ~TWaitingFor();
    TWaitingFor(const TWaitingFor&) = delete;
    TWaitingFor& operator=(const TWaitingFor&) = delete;

private:
    std::string saved_;
};
