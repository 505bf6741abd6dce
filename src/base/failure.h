// A failure as reported to the operator, and the exception that carries one
// out of a procedure that gives up.
#pragma once

#include <stdexcept>
#include <string>

// A failure being reported: its number and description.
struct Failure {
    int Number = 0;
    std::string Description;
};

// A failure with a number, thrown where a procedure gives up.
class OrvError : public std::runtime_error {
public:
    OrvError(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
    [[nodiscard]] int Number() const { return number_; }

private:
    int number_;
};
